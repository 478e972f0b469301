#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zuvo::plugin_manager {

// How bytes that are not UTF-8 fail: "invalid utf-8 sequence of N bytes from index I", or
// "incomplete utf-8 byte sequence from index I" when they end inside a sequence. Well-formed
// input gives an empty text.
std::string utf8_error_text(std::string_view bytes);

// The bytes as text when they are UTF-8, else the failure above.
std::expected<std::string, std::string> utf8_text(std::string bytes);

}  // namespace zuvo::plugin_manager
