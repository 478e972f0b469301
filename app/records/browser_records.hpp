#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json/command_arguments.hpp"
#include "core/json/describe.hpp"

// How the interface steers a child web view of the embedded browser, and what it hears back.
namespace zuvo::app::records {

enum class BrowserAction : std::uint8_t { Back, Forward, Reload };

// Read from the name only (case matters), written as the name.
constexpr auto json_description(json::Type<BrowserAction>) {
    return json::enumeration<BrowserAction>({{BrowserAction::Back, "back"},
                                             {BrowserAction::Forward, "forward"},
                                             {BrowserAction::Reload, "reload"}})
        .reading_names_only();
}

// The answer of `browser_status`.
struct BrowserStatus {
    std::string url;
    std::string title;
    bool loading = false;
    std::optional<std::string> error;

    friend bool operator==(const BrowserStatus&, const BrowserStatus&) = default;

    static constexpr auto json_description = json::record(
        "BrowserStatus", json::field("url", &BrowserStatus::url), json::field("title", &BrowserStatus::title),
        json::field("loading", &BrowserStatus::loading), json::field("error", &BrowserStatus::error));
};

// Where a child web view sits, in logical pixels from the top-left corner of the main web view.
// Read from {"x","y","width","height"} (other members ignored) or from an array of the four in
// that order; any JSON number is taken as a 64-bit float.
struct BrowserBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const BrowserBounds&, const BrowserBounds&) = default;

    static constexpr auto json_description = json::record(
        "BrowserBounds", json::field("x", &BrowserBounds::x), json::field("y", &BrowserBounds::y),
        json::field("width", &BrowserBounds::width), json::field("height", &BrowserBounds::height));
};

// `url`, `title`, `loading`, `error` in that order, no error as null.
std::string encode_browser_status(const BrowserStatus& status);

// The `action` argument of `browser_action`.
std::expected<BrowserAction, std::string> read_browser_action(const json::CommandArguments& arguments);

// The `bounds` argument of `browser_attach` and `browser_set_bounds`, in either form.
std::expected<BrowserBounds, std::string> read_browser_bounds(const json::CommandArguments& arguments);

}  // namespace zuvo::app::records
