// Any bytes as a website address and as bounds: an address the rule takes is an http or https URL
// without credentials, outside the application's origin and the shell's hosts, whose text passes
// the rule again unchanged; placed bounds lie inside the main view with a size above zero.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/browser/browser_rules.hpp"

namespace {

namespace browser = zuvo::app::browser;

void check_address(std::string_view text) {
    static const auto application = zuvo::url::Url::parse("http://localhost:1430/").value();
    const auto taken = browser::validate_browser_url(text, application);
    if (!taken) {
        return;
    }
    const std::string href = taken->href();
    if ((taken->scheme() != "http" && taken->scheme() != "https") || !taken->username().empty() ||
        !taken->password().empty() || href.size() > 2048 || browser::same_url_origin(*taken, application)) {
        std::abort();
    }
    const auto again = browser::validate_browser_url(href, application);
    if (!again || again->href() != href) {
        std::abort();
    }
}

void check_bounds(const std::uint8_t* data, std::size_t size) {
    double values[6];
    if (size < sizeof values) {
        return;
    }
    std::memcpy(values, data, sizeof values);
    const zuvo::app::records::BrowserBounds bounds{values[0], values[1], values[2], values[3]};
    const auto placed = browser::check_browser_bounds(bounds, values[4], values[5]);
    if (!placed) {
        return;
    }
    if (!std::isfinite(placed->width) || !std::isfinite(placed->height) || placed->width <= 0 ||
        placed->height <= 0 || placed->width > bounds.width || placed->height > bounds.height ||
        placed->x != bounds.x || placed->y != bounds.y) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_address(std::string_view(reinterpret_cast<const char*>(data), size));
    check_bounds(data, size);
    return 0;
}
