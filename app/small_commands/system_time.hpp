#pragma once

#include <optional>
#include <string_view>

// What the operating system says about time: the person's clock format and how long they have
// been away.
namespace zuvo::app::small_commands {

// "h23" or "h12" for a time format in strftime's notation, decided by its first hour
// conversion (%H, %k, %R and %T count 24 hours, %I, %l and %r 12); nothing without one.
std::optional<std::string_view> hour_cycle_of_time_format(std::string_view format);

// The person's hour cycle from the time format of their locale, or nothing.
std::optional<std::string_view> read_hour_cycle();

// Whole seconds since the person last used the keyboard or the pointer.
unsigned long long os_idle_seconds();

}  // namespace zuvo::app::small_commands
