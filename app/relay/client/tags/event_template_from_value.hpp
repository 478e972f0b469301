#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay {

// The template of an event given as a JSON value (a full signed event is fine: only `kind`,
// `created_at`, `tags` and `content` are read). Any failure gives the caller's text unchanged.
std::expected<crypto::EventTemplate, std::string> event_template_from_value(const nlohmann::json& value,
                                                                            std::string_view failure_text);

}  // namespace zuvo::app::relay
