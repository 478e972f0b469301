#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::text {

enum class Base64Alphabet { Standard, UrlSafe };
enum class Base64Padding { Padded, Unpadded };

std::string base64_encode(std::span<const std::uint8_t> bytes,
                          Base64Alphabet alphabet = Base64Alphabet::Standard,
                          Base64Padding padding = Base64Padding::Padded);

// Strict: only the chosen alphabet, "=" exactly where the padded form puts it (never in the
// unpadded form), no white space, and the unused bits of the last character must be zero, so
// every byte string has exactly one accepted text.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(
    std::string_view text, Base64Alphabet alphabet = Base64Alphabet::Standard,
    Base64Padding padding = Base64Padding::Padded);

// The most bytes a text of `length` characters can decode to (three per four, rounded up).
constexpr std::size_t base64_decoded_capacity(std::size_t length) {
    return length / 4 * 3 + (length % 4 == 0 ? 0 : 3);
}

}  // namespace zuvo::text
