// Compiled alone (see cmake/zuvo_library.cmake): simdjson's single header is large.
#include <simdjson.h>

#include <cstdint>
#include <cstring>

#include "core/text/utf8.hpp"

namespace zuvo::text {
namespace {

// Below this length the call into simdjson costs more than the checks it saves.
constexpr std::size_t vector_check_from = 64;

bool is_valid_utf8_bytewise(const char* at, const char* end) {
    while (at < end) {
        // Eight ASCII bytes at a time, the common case of long texts.
        std::uint64_t word;
        if (end - at >= 8 && (std::memcpy(&word, at, sizeof word), (word & 0x8080808080808080ull) == 0)) {
            at += 8;
            continue;
        }
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = utf8_sequence_length(at, end);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    // simdjson checks 32 or 64 bytes at a time with the vector instructions this processor has,
    // and refuses what utf8_sequence_length refuses: overlong forms, surrogates, values above
    // U+10FFFF, stray and missing continuation bytes.
    if (text.size() >= vector_check_from) {
        return simdjson::validate_utf8(text.data(), text.size());
    }
    return is_valid_utf8_bytewise(text.data(), text.data() + text.size());
}

}  // namespace zuvo::text
