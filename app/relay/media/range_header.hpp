#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace zuvo::app::relay::media {

// "bytes=first-": from the first byte to the end.
struct ByteRangeFrom {
    std::uint64_t first = 0;
    friend bool operator==(const ByteRangeFrom&, const ByteRangeFrom&) = default;
};

// "bytes=first-last": both ends included, last not below first.
struct ByteRangeSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    friend bool operator==(const ByteRangeSpan&, const ByteRangeSpan&) = default;
};

// "bytes=-length": the last length bytes.
struct ByteRangeSuffix {
    std::uint64_t length = 0;
    friend bool operator==(const ByteRangeSuffix&, const ByteRangeSuffix&) = default;
};

using ByteRange = std::variant<ByteRangeFrom, ByteRangeSpan, ByteRangeSuffix>;

// One range of a Range header; lists, blanks, signs and other units give nothing.
std::optional<ByteRange> parse_range_header(std::string_view text);

}  // namespace zuvo::app::relay::media
