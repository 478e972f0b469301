#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace zuvo::app::dispatch {

// Converts one argument's JSON value to the type a handler asks for; the error is the reason
// that goes into the "invalid args" frame.
template <typename Value>
std::expected<Value, std::string> read_argument_value(const nlohmann::json& value);

template <>
std::expected<std::string, std::string> read_argument_value<std::string>(const nlohmann::json& value);
template <>
std::expected<bool, std::string> read_argument_value<bool>(const nlohmann::json& value);
template <>
std::expected<std::uint64_t, std::string> read_argument_value<std::uint64_t>(const nlohmann::json& value);
template <>
std::expected<std::int64_t, std::string> read_argument_value<std::int64_t>(const nlohmann::json& value);
template <>
std::expected<double, std::string> read_argument_value<double>(const nlohmann::json& value);
// Any value but null, for arguments whose record the handler reads itself.
template <>
std::expected<nlohmann::json, std::string> read_argument_value<nlohmann::json>(const nlohmann::json& value);

}  // namespace zuvo::app::dispatch
