/*
 * Turns text into a media URL only when all checks pass: it parses, its path starts with the media
 * prefix, its origin is one the relay code accepts, it has no query or fragment, and its file name
 * is a digest with an acceptable suffix. Each failed check gives the same empty result, so a
 * caller cannot tell which one it was.
 */
#include "app/relay/media/relay_media_url.hpp"

#include <algorithm>

#include "app/relay/client/relay_origin.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app::relay::media {

namespace {

constexpr std::string_view media_prefix = "/media/";
constexpr std::string_view thumbnail_suffix = "thumb.jpg";
constexpr std::size_t digest_length = 64;

// The length picks the rule: nine characters must be exactly "thumb.jpg", more are refused, fewer
// may only be lowercase letters and digits. So "mp4" passes, while "MP4" and "tar.gz" do not.
bool is_acceptable_suffix(std::optional<std::string_view> suffix) {
    if (!suffix || suffix->empty()) {
        return true;
    }
    if (suffix->size() == thumbnail_suffix.size()) {
        return *suffix == thumbnail_suffix;
    }
    if (suffix->size() > thumbnail_suffix.size()) {
        return false;
    }
    return std::ranges::all_of(*suffix,
                               [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

std::optional<url::Url> parse_relay_media_url(std::string_view text) {
    auto media = url::Url::parse(text);
    if (!media) {
        return std::nullopt;
    }
    const std::string path = media->pathname();
    if (!path.starts_with(media_prefix)) {
        return std::nullopt;
    }
    const std::string_view media_part = std::string_view(path).substr(media_prefix.size());
    // Splitting at the first dot keeps "thumb.jpg" whole as a suffix.
    const std::size_t dot = media_part.find('.');
    const std::string_view name = media_part.substr(0, dot);
    std::optional<std::string_view> suffix;
    if (dot != std::string_view::npos) {
        suffix = media_part.substr(dot + 1);
    }

    url::Url origin = *media;
    origin.set_pathname("/");
    if (!parse_relay_origin(origin.href())) {
        return std::nullopt;
    }
    if (media->query() || media->fragment()) {
        return std::nullopt;
    }
    if (!text::is_lower_hex(name, digest_length) || !is_acceptable_suffix(suffix)) {
        return std::nullopt;
    }
    return std::move(*media);
}

}  // namespace zuvo::app::relay::media
