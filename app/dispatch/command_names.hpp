#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace zuvo::app::dispatch {

// The names of the embedded browser's own table; every name that starts with this prefix goes
// there.
inline constexpr std::string_view browser_command_prefix = "browser_";

// Names the access table grants although no table handles them: calling them gets the
// not-found answer.
std::span<const std::string_view> unhandled_permitted_command_names();

// The six names that the browser table answers.
std::span<const std::string_view> browser_command_names();

// Every command the interface may call: the dispatcher's, the browser table's and the unhandled
// ones, in byte order of the names.
std::vector<std::string_view> interface_command_names();

}  // namespace zuvo::app::dispatch
