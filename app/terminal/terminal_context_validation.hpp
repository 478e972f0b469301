#pragma once

#include <expected>
#include <string>

#include "app/records/terminal_context.hpp"

namespace zuvo::app::terminal {

// The conversation a terminal is opened from, checked rule by rule; the first rule that fails
// gives the answer.
std::expected<void, std::string> terminal_context_validate(const records::TerminalContext& context);

}  // namespace zuvo::app::terminal
