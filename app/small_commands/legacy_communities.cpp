#include "app/small_commands/legacy_communities.hpp"

namespace zuvo::app::small_commands {

nlohmann::json read_legacy_communities() {
    return nlohmann::json::array();
}

}  // namespace zuvo::app::small_commands
