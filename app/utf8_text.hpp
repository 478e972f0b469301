#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zuvo::app {

// The number of UTF-16 code units of well-formed UTF-8 text (no overlong forms, no surrogates,
// nothing above U+10FFFF), or nothing when the bytes are not such text.
std::optional<std::size_t> utf16_length_of_utf8(std::span<const std::uint8_t> bytes);

inline std::optional<std::size_t> utf16_length_of_utf8(std::string_view text) {
    return utf16_length_of_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace zuvo::app
