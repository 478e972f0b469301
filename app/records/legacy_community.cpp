/*
 * Writes the older communities as one JSON array from the record's description.
 */
#include "app/records/legacy_community.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::string encode_legacy_communities(const std::vector<LegacyCommunity>& communities) {
    return json::write(communities);
}

}  // namespace zuvo::app::records
