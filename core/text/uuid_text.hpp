#pragma once

#include <string_view>

namespace zuvo::text {

// 36 characters: "-" at 8, 13, 18 and 23 and lowercase hexadecimal digits everywhere else (the
// form of nonces and identifiers the system makes itself).
bool is_lowercase_uuid(std::string_view text);

// Any of the usual written forms of a UUID, digits of either case: 32 digits, the hyphenated
// form, the hyphenated form in braces, or "urn:uuid:" and the hyphenated form.
bool is_uuid_text(std::string_view text);

}  // namespace zuvo::text
