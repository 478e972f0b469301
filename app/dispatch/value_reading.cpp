/*
 * Turns one JSON argument into the C++ type a handler asks for, going by the kind the JSON library
 * stored: the string "5" is refused where a number is wanted. Each specialisation tests the kind
 * before it calls get, so a mismatch comes back as a reason and not as an exception. The reason
 * pairs what was expected with what kind_of says was found.
 */
#include "app/dispatch/value_reading.hpp"

#include <limits>
#include <string_view>

namespace zuvo::app::dispatch {
namespace {

std::string_view kind_of(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::object:
            return "an object";
        case nlohmann::json::value_t::number_unsigned:
            return "an integer";
        case nlohmann::json::value_t::number_integer:
            // The signed kind can also hold a number that is not negative, such as one built from
            // a C++ int, so the sign is read from the value: -5 is "a negative integer", 5 "an
            // integer".
            return value.get<std::int64_t>() < 0 ? "a negative integer" : "an integer";
        case nlohmann::json::value_t::number_float:
            return "a floating-point number";
        default:
            return "an unreadable value";
    }
}

std::string mismatch(const nlohmann::json& value, std::string_view expected) {
    std::string reason = "expected ";
    reason += expected;
    reason += ", found ";
    reason += kind_of(value);
    return reason;
}

}  // namespace

template <>
std::expected<std::string, std::string> read_argument_value<std::string>(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::unexpected(mismatch(value, "a string"));
    }
    return value.get<std::string>();
}

template <>
std::expected<bool, std::string> read_argument_value<bool>(const nlohmann::json& value) {
    if (!value.is_boolean()) {
        return std::unexpected(mismatch(value, "a boolean"));
    }
    return value.get<bool>();
}

template <>
std::expected<std::uint64_t, std::string> read_argument_value<std::uint64_t>(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    // Without the sign test, -1 would be cast to 18446744073709551615.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::unexpected(mismatch(value, "an unsigned integer"));
}

template <>
std::expected<std::int64_t, std::string> read_argument_value<std::int64_t>(const nlohmann::json& value) {
    // is_number_integer also holds for the unsigned kind, which is left to the range test below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    // 9223372036854775807 still fits; one more is refused, as the cast would turn it negative.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    return std::unexpected(mismatch(value, "an integer"));
}

template <>
std::expected<double, std::string> read_argument_value<double>(const nlohmann::json& value) {
    // Integers count as numbers here, so 3 reads as 3.0; beyond 2^53 they may be rounded.
    if (!value.is_number()) {
        return std::unexpected(mismatch(value, "a number"));
    }
    return value.get<double>();
}

template <>
std::expected<nlohmann::json, std::string> read_argument_value<nlohmann::json>(const nlohmann::json& value) {
    if (value.is_null()) {
        return std::unexpected(mismatch(value, "a value"));
    }
    return value;
}

}  // namespace zuvo::app::dispatch
