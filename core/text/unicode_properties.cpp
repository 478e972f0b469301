/*
 * Answers questions about single characters from ICU's tables, and decodes or lower-cases whole
 * UTF-8 texts. Each property function first sorts out values that are no code points, then tests a
 * category mask or a binary property. Lower-casing runs ill-formed text through the decoding loop
 * first, so that ICU receives well-formed input.
 */
#include "core/text/unicode_properties.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

#include "core/text/utf8.hpp"

namespace zuvo::text {
namespace {

bool is_code_point(char32_t code_point) {
    return code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF);
}

// One bit for the character's general category, so a single AND tests several categories at once.
std::uint32_t category_mask(char32_t code_point) {
    return U_GET_GC_MASK(static_cast<UChar32>(code_point));
}

}  // namespace

bool is_punctuation(char32_t code_point) {
    return is_code_point(code_point) && (category_mask(code_point) & U_GC_P_MASK) != 0;
}

bool is_letter_or_mark(char32_t code_point) {
    return is_code_point(code_point) && (category_mask(code_point) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool is_extended_pictographic(char32_t code_point) {
    return is_code_point(code_point) &&
           u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_EXTENDED_PICTOGRAPHIC);
}

bool is_shown_escaped(char32_t code_point) {
    if (!is_code_point(code_point)) {
        return true;
    }
    // The space is in category Z and would otherwise be reported as escaped below.
    if (code_point == U' ') {
        return false;
    }
    return (category_mask(code_point) & (U_GC_Z_MASK | U_GC_C_MASK)) != 0 ||
           u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_GRAPHEME_EXTEND);
}

std::u32string decode_code_points(std::string_view text) {
    std::u32string points;
    points.reserve(text.size());
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        const CodePoint point = next_code_point(at, end);
        points.push_back(point.value);
        // An ill-formed byte gives length 1, so the loop still moves on.
        at += point.length;
    }
    return points;
}

std::string lowercase_full(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> mapping(ucasemap_open("", 0, &status),
                                                                       &ucasemap_close);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    // ICU refuses ill-formed input; the replacement makes every text well-formed first.
    std::string input;
    if (!is_valid_utf8(text)) {
        for (const char32_t point : decode_code_points(text)) {
            std::uint8_t buffer[4];
            std::size_t length = 0;
            U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(point));
            input.append(reinterpret_cast<const char*>(buffer), length);
        }
        // The view now points into `input`, which therefore has to live outside this block and
        // stay unchanged.
        text = input;
    }
    // Room for text that grows: U+0130 takes two bytes and its mapping three.
    std::string output(text.size() + 16, '\0');
    for (;;) {
        // ICU does nothing when handed a failed status, so it is cleared before each try.
        status = U_ZERO_ERROR;
        const std::int32_t length =
            ucasemap_utf8ToLower(mapping.get(), output.data(), static_cast<std::int32_t>(output.size()),
                                 text.data(), static_cast<std::int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU returns the length it needs, so the next try fits.
            output.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) {
            return std::string(text);
        }
        output.resize(static_cast<std::size_t>(length));
        return output;
    }
}

}  // namespace zuvo::text
