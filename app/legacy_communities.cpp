/*
 * Yields an empty JSON array, not null; no storage is read.
 */
#include "app/legacy_communities.hpp"

namespace zuvo::app {

nlohmann::json read_legacy_communities() {
    return nlohmann::json::array();
}

}  // namespace zuvo::app
