#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/relay_admin/admin_origin.hpp"

// Any advertised text gives an origin or nothing without a crash; an origin given is itself
// accepted and written as it was given (no path, no trailing "/", no port 443).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto origin = zuvo::app::relay_admin::admin_api_origin(nlohmann::json{{"admin_api", text}});
    if (!origin) {
        return 0;
    }
    const auto again = zuvo::app::relay_admin::parse_public_admin_origin(*origin);
    if (!again || zuvo::app::relay_admin::admin_origin_text(*again) != *origin ||
        !origin->starts_with("https://") || origin->ends_with("/") || origin->ends_with(":443")) {
        std::abort();
    }
    return 0;
}
