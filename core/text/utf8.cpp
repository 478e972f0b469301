#include "core/text/utf8.hpp"

#include <cstdint>

namespace zuvo::text {

namespace {

constexpr std::uint16_t replacement_character = 0xFFFD;

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the sequence at `bytes`, already known to be well-formed, and advances past it.
char32_t decode_well_formed(const unsigned char*& bytes) {
    const unsigned char lead = *bytes;
    if (lead < 0x80) {
        ++bytes;
        return lead;
    }
    if (lead < 0xE0) {
        const char32_t point = ((lead & 0x1F) << 6) | (bytes[1] & 0x3F);
        bytes += 2;
        return point;
    }
    if (lead < 0xF0) {
        const char32_t point = ((lead & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
        bytes += 3;
        return point;
    }
    const char32_t point =
        ((lead & 0x07) << 18) | ((bytes[1] & 0x3F) << 12) | ((bytes[2] & 0x3F) << 6) | (bytes[3] & 0x3F);
    bytes += 4;
    return point;
}

// The bytes of an ill-formed sequence that one replacement character stands for: the lead byte
// and every continuation byte after it that still fits a well-formed sequence begun by that lead.
std::size_t maximal_invalid_subpart(const char* at, const char* end) {
    const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(*at));
    std::size_t taken = 1;
    for (; taken < lead.length && at + taken < end; ++taken) {
        const auto byte = static_cast<unsigned char>(at[taken]);
        const bool fits =
            taken == 1 ? byte >= lead.second_low && byte <= lead.second_high : is_continuation(byte);
        if (!fits) {
            break;
        }
    }
    return taken;
}

}  // namespace

std::u32string decode_utf8_lossy(std::string_view text) {
    std::u32string points;
    points.reserve(text.size());
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        if (utf8_sequence_length(at, end) == 0) {
            points.push_back(U'\uFFFD');
            ++at;
            continue;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(at);
        points.push_back(decode_well_formed(bytes));
        at = reinterpret_cast<const char*>(bytes);
    }
    return points;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    // Without branches, so the loop runs over many bytes at once: every byte that starts a
    // character counts one, and a four-byte lead one more for its second surrogate.
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        units += static_cast<std::size_t>(!is_continuation(value)) + static_cast<std::size_t>(value >= 0xF0);
    }
    return units;
}

std::strong_ordering compare_utf16(std::string_view left, std::string_view right) {
    const auto* a = reinterpret_cast<const unsigned char*>(left.data());
    const auto* a_end = a + left.size();
    const auto* b = reinterpret_cast<const unsigned char*>(right.data());
    const auto* b_end = b + right.size();
    // Units of a character above U+FFFF not yet compared: its low surrogate.
    std::uint16_t a_pending = 0;
    std::uint16_t b_pending = 0;
    const auto next_unit = [](const unsigned char*& at, const unsigned char* end,
                              std::uint16_t& pending) -> std::uint16_t {
        if (pending != 0) {
            const std::uint16_t unit = pending;
            pending = 0;
            return unit;
        }
        // A byte that starts no well-formed sequence stands for one replacement character; the
        // sequence's length is checked against the end before anything past the lead is read.
        if (utf8_sequence_length(reinterpret_cast<const char*>(at), reinterpret_cast<const char*>(end)) ==
            0) {
            ++at;
            return replacement_character;
        }
        const char32_t point = decode_well_formed(at);
        if (point < 0x10000) {
            return static_cast<std::uint16_t>(point);
        }
        const char32_t offset = point - 0x10000;
        pending = static_cast<std::uint16_t>(0xDC00 + (offset & 0x3FF));
        return static_cast<std::uint16_t>(0xD800 + (offset >> 10));
    };
    while (true) {
        const bool a_done = a == a_end && a_pending == 0;
        const bool b_done = b == b_end && b_pending == 0;
        if (a_done || b_done) {
            return !a_done ? std::strong_ordering::greater
                           : (!b_done ? std::strong_ordering::less : std::strong_ordering::equal);
        }
        const std::uint16_t a_unit = next_unit(a, a_end, a_pending);
        const std::uint16_t b_unit = next_unit(b, b_end, b_pending);
        if (a_unit != b_unit) {
            return a_unit <=> b_unit;
        }
    }
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        count += is_continuation(static_cast<unsigned char>(byte)) ? 0 : 1;
    }
    return count;
}

CodePoint next_code_point(const char* at, const char* end) {
    const std::size_t length = utf8_sequence_length(at, end);
    if (length == 0) {
        return {U'\uFFFD', 1};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return {decode_well_formed(bytes), length};
}

CodePoint previous_code_point(const char* begin, const char* at) {
    for (std::size_t length = 1; length <= 4 && static_cast<std::size_t>(at - begin) >= length; ++length) {
        if (utf8_sequence_length(at - length, at) == length) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(at - length);
            return {decode_well_formed(bytes), length};
        }
    }
    return {U'\uFFFD', 1};
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        const auto length = utf8_sequence_length(at, end);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            at += maximal_invalid_subpart(at, end);
            continue;
        }
        result.append(at, length);
        at += length;
    }
    return result;
}

}  // namespace zuvo::text

namespace zuvo::text {

std::string_view first_scalars(std::string_view text, std::size_t count) {
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t taken = 0; taken < count && at < end; ++taken) {
        at += next_code_point(at, end).length;
    }
    return text.substr(0, static_cast<std::size_t>(at - text.data()));
}

}  // namespace zuvo::text
