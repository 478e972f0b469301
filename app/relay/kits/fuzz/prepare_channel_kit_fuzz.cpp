// Any JSON text as a kit record: refused with one of the two texts, or accepted within its size
// limit with a d tag that begins with its recipe name (or its team record name), and an event
// carrying exactly that d tag and recipe name passes the tag check; never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "app/relay/kits/kit_records.hpp"
#include "app/relay/kits/kit_value_rules.hpp"
#include "core/json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace kits = zuvo::app::relay::kits;
    static const std::string community = "https://relay.example.com";
    const auto record = zuvo::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!record) {
        return 0;
    }
    const auto d = kits::prepare_channel_kit(*record, community);
    if (!d) {
        if (d.error() != kits::invalid_channel_recipe_error &&
            d.error() != kits::invalid_me_placement_error) {
            std::abort();
        }
        return 0;
    }
    const std::string_view recipe = kits::kit_recipe_name(*record);
    if (zuvo::json::dump(*record).size() > kits::kit_payload_record_bytes || !d->starts_with(recipe)) {
        std::abort();
    }
    // Each tag is built as an array: a braced list of name-value pairs would read as an object.
    nlohmann::json tags = nlohmann::json::array();
    tags.push_back(nlohmann::json::array({"t", recipe}));
    tags.push_back(nlohmann::json::array({"d", *d}));
    tags.push_back(nlohmann::json::array({"client-id", "fuzz"}));
    const nlohmann::json event = {{"tags", std::move(tags)}};
    if (!kits::check_kit_event_tags(event, *record, community)) {
        std::abort();
    }
    return 0;
}
