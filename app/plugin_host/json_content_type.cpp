/*
 * Trims white space from both ends of a header value and compares the whole remainder, so a
 * parameter makes the comparison fail.
 */
#include "app/plugin_host/json_content_type.hpp"
#include "core/text/ascii_case.hpp"

#include <algorithm>
#include <cctype>

namespace zuvo::app::plugin_host {

bool is_json_content_type(std::string_view header_value) {
    constexpr std::string_view white_space = " \t\r\n\f\v";
    constexpr std::string_view json_type = "application/json";
    const auto first = header_value.find_first_not_of(white_space);
    // Without this return, an empty or blank value would make substr throw std::out_of_range.
    if (first == std::string_view::npos) {
        return false;
    }
    const auto last = header_value.find_last_not_of(white_space);
    const std::string_view trimmed = header_value.substr(first, last - first + 1);
    return text::equals_ignoring_ascii_case(trimmed, json_type);
}

}  // namespace zuvo::app::plugin_host
