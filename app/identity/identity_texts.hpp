#pragma once

#include <string_view>

namespace zuvo::app::identity {

// Refusals of the identity's key steps that the relay modules answer too, for the same records.
inline constexpr std::string_view invalid_identity_text = "Invalid identity";
inline constexpr std::string_view invalid_channel_recipe_text = "Invalid channel recipe";
inline constexpr std::string_view invalid_memory_target_text = "Invalid memory target";
inline constexpr std::string_view invalid_observer_envelope_text = "Invalid observer envelope";
inline constexpr std::string_view invalid_read_state_text = "Invalid read-state event";
inline constexpr std::string_view sidebar_budget_text = "Sidebar plaintext budget exceeded";
inline constexpr std::string_view invalid_sidebar_record_text = "Invalid sidebar record";

}  // namespace zuvo::app::identity
