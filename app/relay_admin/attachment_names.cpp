/*
 * Brings media types into one comparable form and derives a saved attachment's name from its
 * digest and type. The name is built only from a fixed prefix, hexadecimal digits and an extension
 * from the table, so no text from the sender reaches it.
 */
#include "app/relay_admin/attachment_names.hpp"

#include <array>

#include "core/text/hex_digits.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::relay_admin {
namespace {

struct ExtensionRow {
    std::string_view type;
    std::string_view extension;
};

// Types are written in lower case without parameters, because the lookup compares them exactly
// with a normalised type.
constexpr std::array extension_table{
    ExtensionRow{"image/png", "png"},         ExtensionRow{"image/jpeg", "jpg"},
    ExtensionRow{"image/gif", "gif"},         ExtensionRow{"image/webp", "webp"},
    ExtensionRow{"video/mp4", "mp4"},         ExtensionRow{"video/webm", "webm"},
    ExtensionRow{"video/quicktime", "mov"},   ExtensionRow{"audio/mpeg", "mp3"},
    ExtensionRow{"audio/ogg", "ogg"},         ExtensionRow{"audio/wav", "wav"},
    ExtensionRow{"application/pdf", "pdf"},   ExtensionRow{"application/zip", "zip"},
    ExtensionRow{"application/json", "json"}, ExtensionRow{"text/plain", "txt"},
    ExtensionRow{"text/csv", "csv"},          ExtensionRow{"text/markdown", "md"},
};

}  // namespace

std::string normalize_mime_type(std::string_view text) {
    // Without a ";" the search gives npos and the whole text is kept. " Image/PNG ; q=1" becomes
    // "Image/PNG" here and "image/png" after the loop.
    const std::string_view type = text::trim_unicode_white_space(text.substr(0, text.find(';')));
    std::string lowered(type);
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return lowered;
}

AttachmentFileName attachment_file_name(std::string_view sha256, std::string_view mime) {
    const std::string type = normalize_mime_type(mime);
    std::string extension = "bin";
    for (const ExtensionRow& row : extension_table) {
        // Each type stands in the table once, so running on after a match changes nothing.
        if (row.type == type) {
            extension = row.extension;
        }
    }
    // A digest starting "0a1b2c3d4e" with type "video/quicktime" gives "attachment-0a1b2c3d.mov"
    // and the extension "mov".
    return {"attachment-" + text::keep_hex_digits(sha256, 8) + "." + extension, extension};
}

}  // namespace zuvo::app::relay_admin
