#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuvo::media {

// The numbers of a relay's "Content-Range: bytes first-last/total". Nothing relates them: the
// caller judges whether they fit what it asked for.
struct MediaContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;

    friend bool operator==(const MediaContentRange&, const MediaContentRange&) = default;
};

// "bytes " (exactly), then three plain decimals (one optional "+" each) split at the first "/"
// and, before it, the first "-". Anything else, an empty number or an overflow gives nothing.
std::optional<MediaContentRange> parse_media_content_range(std::string_view text);

}  // namespace zuvo::media
