#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/browser_records.hpp"
#include "core/url/url.hpp"

// What a child web view may show and where it may sit. Pure rules: they touch no view, and a
// caller that gets a failure creates, moves or loads nothing.
namespace zuvo::app::browser {

inline constexpr std::string_view url_too_long_text = "Browser URLs cannot exceed 2048 bytes";
inline constexpr std::string_view incomplete_url_text = "Enter a complete http:// or https:// URL";
inline constexpr std::string_view web_schemes_only_text =
    "Zuvo Browser supports HTTP and HTTPS websites only";
inline constexpr std::string_view credentials_text = "URLs containing credentials are not supported";
inline constexpr std::string_view application_url_text = "Zuvo application URLs cannot be opened as websites";
inline constexpr std::string_view encoded_url_too_long_text =
    "Browser URLs cannot exceed 2048 bytes after URL encoding";
inline constexpr std::string_view viewport_text =
    "Browser viewport must have finite, positive dimensions within the app";
inline constexpr std::string_view storage_name_text =
    "Browser storage names use 1-64 lowercase letters, digits, '-', '_' or '.'";

// The parsed website address, whose serialisation is what a view loads and reports. The
// application's own address (the development server), when given, is refused as a website.
std::expected<url::Url, std::string> validate_browser_url(std::string_view text,
                                                          const std::optional<url::Url>& application_address);

// The origins of the URL standard: http and https by scheme, host and port (default filled in);
// any other scheme is opaque and equals nothing.
bool same_url_origin(const url::Url& left, const url::Url& right);

// Where a view ends up, in logical pixels: the requested position, the size cut at the edges of
// the main web view.
struct BrowserPlacement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const BrowserPlacement&, const BrowserPlacement&) = default;
};

// Finite values, a position of 0 or more, a size above 0; checked before any view exists.
std::expected<void, std::string> check_static_browser_bounds(const records::BrowserBounds& bounds);

// The static test, then the size cut to the available width and height, which must leave some.
std::expected<BrowserPlacement, std::string> check_browser_bounds(const records::BrowserBounds& bounds,
                                                                  double available_width,
                                                                  double available_height);

// 1 to 64 bytes of a-z, 0-9, '-', '_' and '.'.
std::expected<void, std::string> check_browser_storage_name(std::string_view name);

}  // namespace zuvo::app::browser
