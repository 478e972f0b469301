#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/identity/sidebar_checks.hpp"
#include "core/crypto/agent_event.hpp"

namespace zuvo::app::relay::agent {

inline constexpr std::string_view invalid_agent_envelope_error = identity::invalid_agent_envelope_error;
inline constexpr std::size_t agent_content_limit = 87'472;

// An agent event from its object form: all seven keys required, other keys skipped; the reader's
// own message on failure.
std::expected<crypto::AgentEvent, std::string> read_signed_event_value(const nlohmann::json& value);

// The shape, size, id and BIP-340 signature check every agent event passes before anything else
// of it is looked at; "Invalid agent envelope" for any failure.
std::expected<void, std::string> check_agent_envelope(const crypto::AgentEvent& event);

// The tags (among those with at least one element) whose first element is `name`.
std::vector<const std::vector<std::string>*> tags_named(const crypto::AgentEvent& event,
                                                        std::string_view name);

// Exactly one tag named `name`, of at least two elements, whose second element is `value`.
bool has_unique_tag_value(const crypto::AgentEvent& event, std::string_view name, std::string_view value);

}  // namespace zuvo::app::relay::agent
