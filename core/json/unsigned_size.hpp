#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/codec.hpp"

namespace zuvo::json {

// A field of the unsigned size type: it reads and writes like u64, but its messages name the
// size type ("invalid value: integer `-1`, expected usize"), as records that count bytes or
// positions word them. On this platform std::size_t is std::uint64_t, so the field needs a type
// of its own to be told apart.
struct UnsignedSize {
    std::uint64_t value = 0;

    constexpr UnsignedSize() = default;
    constexpr UnsignedSize(std::uint64_t given) : value(given) {}
    constexpr operator std::uint64_t() const { return value; }

    friend constexpr bool operator==(UnsignedSize, UnsignedSize) = default;
};

template <>
struct Codec<UnsignedSize> {
    static constexpr std::string_view expected = "usize";

    static bool read(ValueReader& reader, const nlohmann::json& value, UnsignedSize& out) {
        if (!value.is_number()) {
            return reader.refuse_type(value, expected);
        }
        if (auto failure = take(detail::number_of(value), out)) {
            return reader.fail(std::move(*failure));
        }
        return true;
    }
    static bool read(TextReader& reader, UnsignedSize& out) {
        if (!detail::is_number_start(reader.peek())) {
            return reader.refuse_unexpected(expected);
        }
        Number number;
        if (!reader.read_number(number)) {
            return false;
        }
        if (auto failure = take(number, out)) {
            return reader.fail(std::move(*failure));
        }
        return true;
    }
    static void write(Writer& writer, UnsignedSize value) { writer.write_unsigned(value.value); }

private:
    static std::optional<std::string> take(const Number& number, UnsignedSize& out) {
        switch (number.kind) {
            case Number::Kind::Unsigned:
                out.value = number.unsigned_value;
                return std::nullopt;
            case Number::Kind::Negative:
                return invalid_value(describe_signed(number.negative_value), expected);
            case Number::Kind::Float:
                break;
        }
        return invalid_type(describe_float(number.float_value), expected);
    }
};

}  // namespace zuvo::json
