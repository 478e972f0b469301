#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace zuvo::app::relay {

// Whole seconds since the Unix epoch at `now`; a time before the epoch is a failure.
std::expected<std::uint64_t, std::string> relay_seconds_at(std::chrono::system_clock::time_point now);

// The relay clock: the system clock read as whole seconds since the Unix epoch.
std::expected<std::uint64_t, std::string> relay_now();

}  // namespace zuvo::app::relay
