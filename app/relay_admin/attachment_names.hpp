#pragma once

#include <string>
#include <string_view>

// How an attachment's media type is compared and what its saved file is called.
namespace zuvo::app::relay_admin {

// The part before the first ";", without Unicode white space at its ends, ASCII letters lowered.
std::string normalize_mime_type(std::string_view text);

struct AttachmentFileName {
    std::string name;
    std::string extension;
};

// "attachment-" and the digest's first eight hexadecimal digits, with the media type's extension
// ("bin" for a type outside the table).
AttachmentFileName attachment_file_name(std::string_view sha256, std::string_view mime);

}  // namespace zuvo::app::relay_admin
