#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/counting_semaphore.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::relay_admin {

// Staff calls of the whole program that run at once, each holding an answer of up to 50 MiB, and
// how many more may wait for one of them to end.
inline constexpr std::size_t staff_calls_at_once = 4;
inline constexpr std::size_t staff_calls_waiting = 16;
inline constexpr std::string_view staff_calls_busy_text = "Too many staff calls are waiting";

// A turn to run one staff call; a waiting call takes it once this one is dropped.
using StaffCallTurn = platform::SemaphorePermit;

// Waits for a turn, or gives nothing at once when the line of waiting calls is full.
platform::Task<std::optional<StaffCallTurn>> wait_for_staff_call_turn();

}  // namespace zuvo::app::relay_admin
