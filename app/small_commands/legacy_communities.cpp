/*
 * Answers an empty list without reading anything.
 */
#include "app/small_commands/legacy_communities.hpp"

namespace zuvo::app::small_commands {

std::vector<records::LegacyCommunity> read_legacy_communities() {
    return {};
}

}  // namespace zuvo::app::small_commands
