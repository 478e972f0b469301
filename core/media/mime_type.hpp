#pragma once

#include <string_view>

namespace zuvo::media {

// Whether the text is a MIME type in its bare form: a type, "/" and a subtype, both non-empty and
// made of ASCII letters, digits and "!#$&^_.+-" only, so no parameters, blanks or second "/".
bool is_valid_mime_type(std::string_view text);

}  // namespace zuvo::media
