#pragma once

#include <nlohmann/json.hpp>

#include "core/crypto/event.hpp"

namespace zuvo::json {

// The template as a JSON object with exactly `created_at`, `kind`, `tags` and `content`.
nlohmann::json event_template_to_value(const crypto::EventTemplate& event_template);

}  // namespace zuvo::json
