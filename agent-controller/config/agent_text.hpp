#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zuvo::agent_controller::config {

inline constexpr std::string_view prohibited_character_text =
    "Agent text contains prohibited invisible character U+";

enum class LineBreaks { Refused, Allowed };

// Refuses control characters and invisible format characters, except where ordinary writing
// needs them: joiners between letters, the Malayalam chillu joiner, emoji sequences and keycaps.
// The failure names the first refused code point ("... U+200B"). Tab, line feed and carriage
// return pass only when line breaks are allowed.
std::expected<void, std::string> check_agent_text(std::string_view text, LineBreaks line_breaks);

// The two character classes the rule asks about; letters and marks count only from U+0080 on.
bool is_extended_pictographic(char32_t code_point);
bool is_letter_or_mark(char32_t code_point);

}  // namespace zuvo::agent_controller::config
