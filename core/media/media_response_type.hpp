#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvo::media {

// What a local media answer announces for a relay's Content-Type: inline only images (but
// SVG), video and audio; anything else, unlabelled included, as an octet stream offered for
// download.
struct MediaResponseType {
    std::string mime_type;
    bool attachment = false;

    friend bool operator==(const MediaResponseType&, const MediaResponseType&) = default;
};

inline constexpr std::string_view opaque_media_type = "application/octet-stream";

// `content_type` is the relay's value, when it sent one: parameters are dropped, blanks trimmed
// and letters lowered; a value with bytes beyond visible ASCII and tab counts as none.
MediaResponseType media_response_type(std::optional<std::string_view> content_type);

// Whether a header value holds only visible ASCII (0x20 to 0x7E) and tabs.
bool is_visible_header_text(std::string_view value);

}  // namespace zuvo::media
