#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvo::app::app_agents {

inline constexpr std::string_view fallback_media_type = "application/octet-stream";

// The type and subtype of a media type, lower-cased and trimmed, its parameters dropped; nothing
// unless both parts are 1 to 127 letters, digits, "+", "-", "." or "_".
std::optional<std::string> normalize_agent_mime_type(std::string_view text);

// The media type of a community's answer from its Content-Type: visible ASCII and tabs only, and
// a valid type, else the fallback.
std::string agent_media_answer_type(std::optional<std::string_view> content_type);

// Whether an answer of this type may also be handed back inline.
bool is_inline_image_type(std::string_view media_type);

// The saved file's name: the URL's last segment, given the type's subtype as its extension when
// it has none and the subtype is at most eight ASCII letters and digits.
std::string agent_media_file_name(std::string_view last_segment, std::string_view media_type);

}  // namespace zuvo::app::app_agents
