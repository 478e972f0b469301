#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace zuvo::text {

// What a lead byte begins: the length of its well-formed sequence (1 to 4, or 0 for a byte that
// begins none: a continuation byte, C0, C1, F5 to FF) and the range its second byte must fall in,
// which is narrower than a continuation byte's for the leads that could otherwise write an
// overlong form (E0, F0), a surrogate (ED) or a value above U+10FFFF (F4).
struct Utf8Lead {
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
};

constexpr Utf8Lead utf8_lead(unsigned char lead) {
    if (lead < 0x80) {
        return {.length = 1};
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {.length = 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return {.length = 3,
                .second_low = static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
                .second_high = static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return {.length = 4,
                .second_low = static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
                .second_high = static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
    }
    return {};
}

// Length in bytes of the well-formed UTF-8 sequence that starts at `bytes` (1 to 4), or 0 when the
// bytes there are not one: a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF or a sequence cut off by `end`.
// Inline: the JSON reader and the validation loop call it once per character beyond ASCII.
inline std::size_t utf8_sequence_length(const char* bytes, const char* end) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes);
    const auto available = static_cast<std::size_t>(end - bytes);
    if (available == 0) {
        return 0;
    }
    const Utf8Lead lead = utf8_lead(at[0]);
    if (lead.length <= 1) {
        return lead.length;
    }
    if (available < lead.length || at[1] < lead.second_low || at[1] > lead.second_high) {
        return 0;
    }
    for (std::size_t index = 2; index < lead.length; ++index) {
        if ((at[index] & 0xC0) != 0x80) {
            return 0;
        }
    }
    return lead.length;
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
