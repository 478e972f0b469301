/*
 * Cuts a Content-Range value into three number texts and leaves the digits to parse_plain_decimal;
 * a failure at any step gives nothing, never a partly filled range.
 */
#include "core/media/media_content_range.hpp"

#include "core/text/decimal_text.hpp"

namespace zuvo::media {

std::optional<MediaContentRange> parse_media_content_range(std::string_view text) {
    constexpr std::string_view unit = "bytes ";
    if (!text.starts_with(unit)) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(unit.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view span = rest.substr(0, slash);
    const std::size_t dash = span.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto first = text::parse_plain_decimal(span.substr(0, dash));
    const auto last = text::parse_plain_decimal(span.substr(dash + 1));
    // Further separators are not searched for but stay in a number's text and make it fail:
    // "0--1/2" leaves "-1" as the last position.
    const auto total = text::parse_plain_decimal(rest.substr(slash + 1));
    if (!first || !last || !total) {
        return std::nullopt;
    }
    return MediaContentRange{*first, *last, *total};
}

}  // namespace zuvo::media
