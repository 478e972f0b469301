#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay::projects {

inline constexpr std::string_view invalid_project_event_error = "Invalid project, task or comment";

// Kinds 1 (comment), 1621 (task), 1630 to 1633 (task status), 30617 (repository announcement)
// and 30621 (project).
bool is_project_event_kind(std::uint16_t kind);

// The rules of the event's family; any refusal is "Invalid project, task or comment".
std::expected<void, std::string> check_project_event(const crypto::EventTemplate& event);

}  // namespace zuvo::app::relay::projects
