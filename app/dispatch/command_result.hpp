#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace zuvo::app::dispatch {

// What a command answers: its result as a JSON value, or the failure text the person sees.
using CommandResult = std::expected<nlohmann::json, std::string>;

}  // namespace zuvo::app::dispatch
