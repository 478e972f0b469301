#pragma once

#include <string_view>

namespace zuvo::app::plugin_host {

// True for the JSON media type alone, in any letter case and with surrounding white space; a
// value with parameters (a character set, say) is not.
bool is_json_content_type(std::string_view header_value);

}  // namespace zuvo::app::plugin_host
