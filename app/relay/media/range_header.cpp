/*
 * Reads a single byte range and picks its form by which side of the dash is empty. The size of the
 * file is not known here, so a first position beyond its end still parses and is left to the
 * caller.
 */
#include "app/relay/media/range_header.hpp"

#include <algorithm>
#include <charconv>

namespace zuvo::app::relay::media {

namespace {

constexpr std::string_view bytes_unit = "bytes=";

// Empty text passes too, which lets one side of the dash stay open.
bool is_all_digits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A number above 64 bits, such as 18446744073709551616, gives nothing instead of wrapping round.
std::optional<std::uint64_t> read_position(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<ByteRange> parse_range_header(std::string_view text) {
    if (!text.starts_with(bytes_unit)) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(bytes_unit.size());
    // The first dash splits the text: "0-1,5-9" leaves "1,5-9" on the right, which fails the digit
    // check, so lists are refused.
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view first_text = rest.substr(0, dash);
    const std::string_view second_text = rest.substr(dash + 1);
    if (!is_all_digits(first_text) || !is_all_digits(second_text)) {
        return std::nullopt;
    }
    if (first_text.empty() && second_text.empty()) {
        return std::nullopt;
    }
    if (first_text.empty()) {
        // "bytes=-0" parses as a suffix of length 0.
        const auto length = read_position(second_text);
        return length ? std::optional<ByteRange>(ByteRangeSuffix{*length}) : std::nullopt;
    }
    const auto first = read_position(first_text);
    if (!first) {
        return std::nullopt;
    }
    if (second_text.empty()) {
        return ByteRangeFrom{*first};
    }
    const auto last = read_position(second_text);
    // "5-5" is one byte and passes; "5-4" gives nothing.
    if (!last || *last < *first) {
        return std::nullopt;
    }
    return ByteRangeSpan{*first, *last};
}

}  // namespace zuvo::app::relay::media
