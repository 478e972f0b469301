/*
 * Turns floating-point numbers into decimal text in two styles that share one digit extractor.
 * shortest_digits reduces a non-negative finite value to bare digits and a decimal point position;
 * append_shortest and describe_double take off the sign first, then place the point and any zeros.
 * The first switches to exponent notation for very large or small values, while the second also
 * words NaN and infinity.
 */
#include "core/json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zuvo::json {

namespace {

// Shortest round-trip digits of a finite, non-negative value and the decimal exponent of the
// first digit: value = 0.d1d2...dn * 10^point.
struct Digits {
    // Holds length characters with no terminating null, so readers must use length.
    char buffer[32];
    int length = 0;
    int point = 0;
};

// Lets to_chars pick the digits and takes its text apart: 1234.5 gives "1.2345e+03", hence digits
// 12345 and point 4.
template <class Floating>
Digits shortest_digits(Floating value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    Digits digits;
    const char* at = text;
    for (; at < result.ptr && *at != 'e'; ++at) {
        if (*at != '.') {
            digits.buffer[digits.length++] = *at;
        }
    }
    int exponent = 0;
    if (at < result.ptr) {
        ++at;  // 'e'
        const bool negative = *at == '-';
        // Skipped by hand because from_chars does not accept a leading plus.
        ++at;  // sign
        std::from_chars(at, result.ptr, exponent);
        if (negative) {
            exponent = -exponent;
        }
    }
    // The text has one digit before its point and Digits has none, so the exponent grows by one.
    digits.point = exponent + 1;
    return digits;
}

// Kept generic because a float must not be widened first: 0.1f gives 0.1, but as a double it would
// give 0.10000000149011612.
template <class Floating>
void append_shortest(std::string& out, Floating value) {
    // signbit also catches negative zero, which a test for less than zero would miss; it comes out
    // as -0.0.
    if (std::signbit(value)) {
        out.push_back('-');
        value = -value;
    }
    const Digits digits = shortest_digits(value);
    const std::string_view text(digits.buffer, static_cast<std::size_t>(digits.length));
    const int length = digits.length;
    const int point = digits.point;
    const int trailing = point - length;
    // An integral value: 1e15 has point 16 and is written out in full, while 1e16 has point 17 and
    // becomes 1e16.
    if (trailing >= 0 && point <= 16) {
        out.append(text);
        out.append(static_cast<std::size_t>(trailing), '0');
        out.append(".0");
    } else if (point > 0 && point <= 16) {
        out.append(text.substr(0, static_cast<std::size_t>(point)));
        out.push_back('.');
        out.append(text.substr(static_cast<std::size_t>(point)));
    } else if (point > -5 && point <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(text);
    } else {
        out.push_back(text[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(text.substr(1));
        }
        out.push_back('e');
        char exponent[8];
        const auto end = std::to_chars(exponent, exponent + sizeof exponent, point - 1).ptr;
        out.append(exponent, end);
    }
}

}  // namespace

void append_double(std::string& out, double value) {
    append_shortest(out, value);
}

void append_float(std::string& out, float value) {
    append_shortest(out, value);
}

std::string describe_double(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    std::string out;
    if (std::signbit(value)) {
        out.push_back('-');
        value = -value;
    }
    // Must come before shortest_digits, which would take the letters of "inf" for digits.
    if (std::isinf(value)) {
        out.append("inf");
        return out;
    }
    const Digits digits = shortest_digits(value);
    const std::string_view text(digits.buffer, static_cast<std::size_t>(digits.length));
    if (digits.point <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-digits.point), '0');
        out.append(text);
    } else if (digits.point >= digits.length) {
        out.append(text);
        out.append(static_cast<std::size_t>(digits.point - digits.length), '0');
        out.append(".0");
    } else {
        out.append(text.substr(0, static_cast<std::size_t>(digits.point)));
        out.push_back('.');
        out.append(text.substr(static_cast<std::size_t>(digits.point)));
    }
    return out;
}

}  // namespace zuvo::json
