/*
 * Decides how relay media is announced: the label is checked for visible characters, cut to its
 * lowercase bare type, validated, and then matched against the kinds shown inline. A label that
 * fails any step gets the same octet stream answer, so there is no error for a caller to handle.
 */
#include "core/media/media_response_type.hpp"

#include "core/media/mime_type.hpp"

namespace zuvo::media {

bool is_visible_header_text(std::string_view value) {
    for (const char character : value) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) {
            return false;
        }
    }
    return true;
}

namespace {

std::string bare_lower_type(std::string_view value) {
    // Cutting before trimming also removes blanks ahead of the semicolon: "image/png ; q=1"
    // becomes "image/png". Without a semicolon the whole value stays.
    value = value.substr(0, value.find(';'));
    const auto blank = [](char character) { return character == ' ' || character == '\t'; };
    while (!value.empty() && blank(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && blank(value.back())) {
        value.remove_suffix(1);
    }
    std::string lowered(value);
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return lowered;
}

// Compares byte for byte, so it needs a lowercased type; "image/SVG+xml" would pass as an inline
// image.
bool is_shown_inline(std::string_view type) {
    return (type.starts_with("image/") && type != "image/svg+xml") || type.starts_with("video/") ||
           type.starts_with("audio/");
}

}  // namespace

MediaResponseType media_response_type(std::optional<std::string_view> content_type) {
    const std::string type = content_type && is_visible_header_text(*content_type)
                                 ? bare_lower_type(*content_type)
                                 : std::string();
    // The prefix test alone would accept "image/" with no subtype.
    if (is_valid_mime_type(type) && is_shown_inline(type)) {
        return {type, false};
    }
    return {std::string(opaque_media_type), true};
}

}  // namespace zuvo::media
