/*
 * Writes the browser status as JSON text and reads the action and bounds from a command's
 * arguments by name, each giving a value or an error text.
 */
#include "app/records/browser_records.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::string encode_browser_status(const BrowserStatus& status) {
    return json::write(status);
}

std::expected<BrowserAction, std::string> read_browser_action(const json::CommandArguments& arguments) {
    return arguments.required<BrowserAction>("action");
}

std::expected<BrowserBounds, std::string> read_browser_bounds(const json::CommandArguments& arguments) {
    return arguments.required<BrowserBounds>("bounds");
}

}  // namespace zuvo::app::records
