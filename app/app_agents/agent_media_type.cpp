/*
 * Cleans up media types and derives from them how a fetched file is named and whether it may be
 * shown inline. Normalising comes first: the inline check and the file name compare and cut the
 * text as it is, so they expect its lower-case form without parameters. All functions work on
 * their arguments alone and share no state.
 */
#include "app/app_agents/agent_media_type.hpp"

#include <algorithm>
#include <array>

#include "core/text/white_space.hpp"

namespace zuvo::app::app_agents {
namespace {

constexpr std::size_t media_type_part_limit = 127;
constexpr std::size_t file_extension_limit = 8;

// Spelled out as ranges, so the result depends neither on the locale nor on whether char is
// signed.
bool is_ascii_letter_or_digit(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9');
}

bool is_media_type_part(std::string_view part) {
    return !part.empty() && part.size() <= media_type_part_limit &&
           std::ranges::all_of(part, [](char character) {
               return is_ascii_letter_or_digit(character) || character == '+' || character == '-' ||
                      character == '.' || character == '_';
           });
}

bool is_visible_header_text(std::string_view text) {
    return std::ranges::all_of(
        text, [](char character) { return character == '\t' || (character >= 0x20 && character <= 0x7E); });
}

}  // namespace

std::optional<std::string> normalize_agent_mime_type(std::string_view text) {
    // Parameters go before the trimming, so " Image/PNG ; q=1" becomes "Image/PNG" and then
    // "image/png". Without a semicolon find gives npos and the whole text is kept.
    std::string lowered(text::trim_unicode_white_space(text.substr(0, text.find(';'))));
    std::ranges::transform(lowered, lowered.begin(), [](char character) {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
    });
    const auto slash = lowered.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view whole = lowered;
    if (!is_media_type_part(whole.substr(0, slash)) || !is_media_type_part(whole.substr(slash + 1))) {
        return std::nullopt;
    }
    return lowered;
}

std::string agent_media_answer_type(std::optional<std::string_view> content_type) {
    // The whole header is tested, parameters included, so one non-ASCII byte after the semicolon
    // turns even "image/png" into the fallback.
    if (content_type && is_visible_header_text(*content_type)) {
        if (auto normalized = normalize_agent_mime_type(*content_type)) {
            return std::move(*normalized);
        }
    }
    return std::string(fallback_media_type);
}

bool is_inline_image_type(std::string_view media_type) {
    constexpr std::array<std::string_view, 4> image_types{"image/jpeg", "image/webp", "image/png",
                                                          "image/gif"};
    return std::ranges::find(image_types, media_type) != image_types.end();
}

std::string agent_media_file_name(std::string_view last_segment, std::string_view media_type) {
    std::string name(last_segment);
    // A dot anywhere counts as an extension and wins over the media type.
    if (name.contains('.')) {
        return name;
    }
    const auto slash = media_type.find('/');
    const auto subtype = slash == std::string_view::npos ? std::string_view() : media_type.substr(slash + 1);
    // "abc" with "image/jpeg" becomes "abc.jpeg". The "svg+xml" subtype is short enough but has a
    // plus sign, so that name stays without an extension.
    if (!subtype.empty() && subtype.size() <= file_extension_limit &&
        std::ranges::all_of(subtype, is_ascii_letter_or_digit)) {
        name += '.';
        name += subtype;
    }
    return name;
}

}  // namespace zuvo::app::app_agents
