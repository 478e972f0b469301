#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The texts of reading failures. Each form is built here only, so every reader words them alike.
namespace zuvo::json {

// How a failure shows the value it refused: "null", "boolean `true`", "integer `5`",
// "floating point `2.0`", "string \"x\"", "sequence", "map".
std::string describe_value(const nlohmann::json& value);
std::string describe_unsigned(std::uint64_t value);
std::string describe_signed(std::int64_t value);
std::string describe_float(double value);
std::string describe_string(std::string_view text);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string join_names(std::span<const std::string_view> names);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

// "struct Save" or, for a variant of a tagged record, "struct variant Request::Read".
std::string record_label(std::string_view enclosing, std::string_view name);
// "invalid length 1, expected struct Save with 2 elements".
std::string too_short(std::size_t position, std::string_view label, std::size_t fields);

inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view recursion_limit_exceeded = "recursion limit exceeded";

}  // namespace zuvo::json
