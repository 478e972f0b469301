/*
 * Narrows one view over ffmpeg's banner down to the major number, copying nothing, and refuses any
 * text that fails a step.
 */
#include "core/media/ffmpeg_version.hpp"

#include <charconv>
#include <cstdint>

#include "core/text/utf8.hpp"

namespace zuvo::media {

namespace {
constexpr std::string_view version_prefix = "ffmpeg version ";
constexpr std::uint32_t oldest_supported_major = 8;
}  // namespace

bool ffmpeg_version_supported(std::string_view output) {
    if (!text::is_valid_utf8(output) || !output.starts_with(version_prefix)) {
        return false;
    }
    std::string_view rest = output.substr(version_prefix.size());
    if (rest.starts_with('n')) {
        rest.remove_prefix(1);
    }
    std::string_view major = rest.substr(0, rest.find('.'));
    // std::from_chars takes no plus sign, so one is dropped here: "+9.2" gives 9, while "++9"
    // still fails.
    if (major.starts_with('+')) {
        major.remove_prefix(1);
    }
    if (major.empty()) {
        return false;
    }
    std::uint32_t number = 0;
    const char* end = major.data() + major.size();
    const auto [position, error] = std::from_chars(major.data(), end, number);
    // Stopping short of the end means a non-digit followed the number; 4294967296 overflows 32
    // bits and comes back as an error.
    return error == std::errc() && position == end && number >= oldest_supported_major;
}

}  // namespace zuvo::media
