#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace zuvo::text {

// Length in bytes of the well-formed UTF-8 sequence that starts at `bytes` (1 to 4), or 0 when the
// bytes there are not one: a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF or a sequence cut off by `end`.
// Inline: the JSON reader and the validation loop call it once per character beyond ASCII.
inline std::size_t utf8_sequence_length(const char* bytes, const char* end) {
    const auto is_continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    const auto* at = reinterpret_cast<const unsigned char*>(bytes);
    const auto available = static_cast<std::size_t>(end - bytes);
    if (available == 0) {
        return 0;
    }
    const unsigned char lead = at[0];
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return available >= 2 && is_continuation(at[1]) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 3 || !is_continuation(at[1]) || !is_continuation(at[2])) {
            return 0;
        }
        if (lead == 0xE0 && at[1] < 0xA0) {
            return 0;  // overlong
        }
        if (lead == 0xED && at[1] >= 0xA0) {
            return 0;  // surrogate
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 4 || !is_continuation(at[1]) || !is_continuation(at[2]) || !is_continuation(at[3])) {
            return 0;
        }
        if (lead == 0xF0 && at[1] < 0x90) {
            return 0;  // overlong
        }
        if (lead == 0xF4 && at[1] >= 0x90) {
            return 0;  // above U+10FFFF
        }
        return 4;
    }
    return 0;
}

// One code point of a text and the bytes it takes; an ill-formed byte reads as U+FFFD of length 1.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;
};

// The code point that starts at `at` (before `end`), and the one that ends at `at` (after `begin`).
CodePoint next_code_point(const char* at, const char* end);
CodePoint previous_code_point(const char* begin, const char* at);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The characters of the text; each byte that starts no well-formed sequence reads as U+FFFD.
std::u32string decode_utf8_lossy(std::string_view text);

// The text with each maximal ill-formed subpart replaced by one U+FFFD: a sequence cut short
// ("\xE2\x82" before "b") is one replacement, a byte that can begin nothing ("\xFF", or "\xA0"
// after "\xED") one each.
std::string replace_invalid_utf8(std::string_view text);

// Number of UTF-16 code units of a well-formed UTF-8 text (characters above U+FFFF count two).
std::size_t utf16_length(std::string_view text);

// Orders two well-formed UTF-8 texts by their UTF-16 code units, compared as unsigned numbers;
// a prefix sorts first. Differs from byte order for characters above U+FFFF, whose surrogates
// sort below U+E000 to U+FFFF. In malformed text each byte that starts no well-formed sequence
// compares as U+FFFD, and nothing past either text's end is read.
std::strong_ordering compare_utf16(std::string_view left, std::string_view right);

// Number of Unicode scalar values of a well-formed UTF-8 text.
std::size_t scalar_count(std::string_view text);

// The first `count` Unicode scalar values of a well-formed UTF-8 text (all of it when shorter).
std::string_view first_scalars(std::string_view text, std::size_t count);

}  // namespace zuvo::text
