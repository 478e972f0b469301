/*
 * Decides by value alone whether an address, a rectangle or a storage name is acceptable, and
 * answers a refusal with a fixed text. Address checks run from raw length through parsing, scheme,
 * credentials and origin to encoded length, and the first failure decides the text. Rectangles
 * pass a test that needs no view size before they are cut to the available room.
 */
#include "app/browser/browser_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/shell/app_origin.hpp"

namespace zuvo::app::browser {
namespace {

// The refusal texts repeat this limit and the next one, so text and number have to change
// together.
constexpr std::size_t longest_browser_url = 2048;
constexpr std::size_t longest_storage_name = 64;

std::unexpected<std::string> refused(std::string_view text) {
    return std::unexpected(std::string(text));
}

bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

// Hosts have to match exactly; a subdomain of a listed host does not count.
bool is_shell_host(const url::Url& address) {
    const std::string host = address.hostname();
    return std::ranges::any_of(platform::shell::shell_own_hosts,
                               [&host](std::string_view own) { return host == own; });
}

// The requested size stands where the room left is no number (an infinite position or view).
double fitted_length(double requested, double room) {
    if (std::isnan(room)) {
        return requested;
    }
    // A negative room wins here and makes the length negative, which check_browser_bounds then
    // refuses.
    return std::min(requested, room);
}

bool is_storage_name_byte(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
           byte == '.';
}

}  // namespace

std::expected<url::Url, std::string> validate_browser_url(
    std::string_view text, const std::optional<url::Url>& application_address) {
    if (text.size() > longest_browser_url) {
        return refused(url_too_long_text);
    }
    auto parsed = url::Url::parse(text);
    if (!parsed) {
        return refused(incomplete_url_text);
    }
    if (!is_web_scheme(parsed->scheme()) || !parsed->host_record()) {
        return refused(web_schemes_only_text);
    }
    if (!parsed->username().empty() || !parsed->password().empty()) {
        return refused(credentials_text);
    }
    if (is_shell_host(*parsed) || (application_address && same_url_origin(*parsed, *application_address))) {
        return refused(application_url_text);
    }
    // Serialising can lengthen an address: a space inside the path becomes %20, so a text of 2048
    // bytes can pass the first length test and still be too long here.
    if (parsed->href().size() > longest_browser_url) {
        return refused(encoded_url_too_long_text);
    }
    return std::move(*parsed);
}

bool same_url_origin(const url::Url& left, const url::Url& right) {
    if (!is_web_scheme(left.scheme()) || !is_web_scheme(right.scheme()) || !left.host_record() ||
        !right.host_record()) {
        return false;
    }
    // A missing port counts as the scheme's default, so an https address without a port equals the
    // same host with port 443.
    return left.scheme() == right.scheme() && *left.host_record() == *right.host_record() &&
           left.port_number().or_else([&left] { return url::default_port(left.scheme()); }) ==
               right.port_number().or_else([&right] { return url::default_port(right.scheme()); });
}

std::expected<void, std::string> check_static_browser_bounds(const records::BrowserBounds& bounds) {
    const std::array values{bounds.x, bounds.y, bounds.width, bounds.height};
    // The finite test is needed because comparisons with NaN are false, so NaN would pass the
    // others.
    if (!std::ranges::all_of(values, [](double value) { return std::isfinite(value); }) || bounds.x < 0 ||
        bounds.y < 0 || bounds.width <= 0 || bounds.height <= 0) {
        return refused(viewport_text);
    }
    return {};
}

std::expected<BrowserPlacement, std::string> check_browser_bounds(const records::BrowserBounds& bounds,
                                                                  double available_width,
                                                                  double available_height) {
    if (auto fixed = check_static_browser_bounds(bounds); !fixed) {
        return std::unexpected(std::move(fixed.error()));
    }
    // With 1000 available, x 300 and width 800, the room is 700 and the width becomes 700. At x
    // 1000 the room is 0 and the bounds are refused.
    const double width = fitted_length(bounds.width, available_width - bounds.x);
    const double height = fitted_length(bounds.height, available_height - bounds.y);
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
        return refused(viewport_text);
    }
    return BrowserPlacement{bounds.x, bounds.y, width, height};
}

std::expected<void, std::string> check_browser_storage_name(std::string_view name) {
    if (name.empty() || name.size() > longest_storage_name ||
        !std::ranges::all_of(name, is_storage_name_byte)) {
        return refused(storage_name_text);
    }
    return {};
}

}  // namespace zuvo::app::browser
