// Any JSON text as a relay's answer to the member-list query: the rule never crashes, and an
// answer that is not an array of signed events never admits anyone.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/relay/huddle/group_member_list.hpp"
#include "core/json/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer = zuvo::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!answer) {
        return 0;
    }
    const std::vector<std::string> groups{"0f0e0d0c-0b0a-4909-8807-060504030201", "g"};
    const std::string relay_key(64, 'a');
    std::vector<nlohmann::json> events;
    if (answer->is_array()) {
        events.assign(answer->begin(), answer->end());
    } else {
        events.push_back(*answer);
    }
    // No one holds the all-"a" key's secret, so no list can verify under it.
    if (zuvo::app::relay::huddle::group_member_list_contains(events, relay_key, std::string(64, 'b'),
                                                             groups)) {
        std::abort();
    }
    return 0;
}
