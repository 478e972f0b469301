#pragma once

#include <cstdint>

#include "core/text/byte_blocks.hpp"

// Finding the bytes of a JSON string that need attention, many bytes at a time: the writer
// looks for bytes to escape, the reader for the end of a plain stretch. Long texts are mostly
// plain, so both skip whole blocks while no byte in them matters.
namespace zuvo::json::detail {

using text::any_lane;
using text::Block;
using text::every_byte;
using text::load_block;
using text::load_word;
using text::may_have_byte;
using text::may_have_byte_below;

// Whether any of the eight bytes may need escaping, or with `ascii_only` is not ASCII either.
template <bool ascii_only>
constexpr bool may_have_special_byte(std::uint64_t word) {
    return (ascii_only && (word & every_byte(0x80)) != 0) || may_have_byte_below(word, 0x20) ||
           may_have_byte(word, '"') || may_have_byte(word, '\\');
}

// The lanes of the quote, the backslash and the control characters.
inline Block string_special_lanes(Block block) {
    return (block < 0x20) | (block == '"') | (block == '\\');
}

template <bool ascii_only>
bool block_has_special_byte(const char* at) {
    Block block = load_block(at);
    auto special = string_special_lanes(block);
    if constexpr (ascii_only) {
        special |= block >= 0x80;
    }
    return any_lane(special);
}

// The first position at or after `at` from which a byte may need escaping (or with `ascii_only`
// may not be ASCII), skipping 32 and then 8 bytes at a time while none does.
template <bool ascii_only = false>
const char* skip_plain_words(const char* at, const char* end) {
    while (end - at >= 32 &&
           !(block_has_special_byte<ascii_only>(at) | block_has_special_byte<ascii_only>(at + 16))) {
        at += 32;
    }
    while (end - at >= 8 && !may_have_special_byte<ascii_only>(load_word(at))) {
        at += 8;
    }
    return at;
}

// The first quote, backslash or control character at or after `at`, or `end`; `beyond_ascii`
// tells whether a byte above 0x7F was passed on the way.
inline const char* skip_string_bytes(const char* at, const char* end, bool& beyond_ascii) {
    Block passed{};
    while (end - at >= 16) {
        const Block block = load_block(at);
        if (any_lane(string_special_lanes(block))) {
            break;
        }
        passed |= block;
        at += 16;
    }
    beyond_ascii = any_lane(passed >= 0x80);
    for (; at < end; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '"' || byte == '\\' || byte < 0x20) {
            break;
        }
        beyond_ascii = beyond_ascii || byte >= 0x80;
    }
    return at;
}

}  // namespace zuvo::json::detail
