#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay::channels {

inline constexpr std::string_view malformed_workflow_command_error = "Malformed workflow command";

// Member changes (kinds 9030, 9031 and 9032); the caller reports the refusal in its own words.
bool check_p_tag_event(std::uint16_t kind, std::string_view content, std::span<const crypto::Tag> tags);

// Workflow commands (kinds 5, 30620 and 46020).
std::expected<void, std::string> check_workflow_command_event(std::uint16_t kind, std::string_view content,
                                                              std::span<const crypto::Tag> tags);

}  // namespace zuvo::app::relay::channels
