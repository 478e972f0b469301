// Any JSON text as a sidebar payload under each preference key: accepted, or refused with one of
// the three payload texts; and the projection of its metadata is always an object.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/identity/sidebar_checks.hpp"
#include "app/identity/sidebar_metadata_projection.hpp"
#include "app/identity/sidebar_projection.hpp"
#include "core/json/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::array<std::string_view, 7> keys = {"main-agent",      "channel-sort",   "channel-stars",
                                                      "channel-mutes",   "channel-filter", "channel-sections",
                                                      "not-a-preference"};
    if (size == 0) {
        return 0;
    }
    const std::string_view key = keys[data[0] % keys.size()];
    const auto payload =
        zuvo::json::parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!payload) {
        return 0;
    }
    const auto checked = zuvo::app::identity::check_sidebar_projection(key, *payload);
    if (!checked && checked.error() != zuvo::app::identity::invalid_sidebar_payload_error &&
        checked.error() != zuvo::app::identity::invalid_sidebar_metadata_error &&
        checked.error() != zuvo::app::identity::sidebar_projection_disagrees_error) {
        std::abort();
    }
    const auto metadata = payload->is_object() && payload->contains("meta") ? (*payload)["meta"] : *payload;
    if (!zuvo::app::identity::project_sidebar_metadata(key, metadata).is_object()) {
        std::abort();
    }
    return 0;
}
