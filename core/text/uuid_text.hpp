#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zuvo::text {

// 36 characters: "-" at 8, 13, 18 and 23 and lowercase hexadecimal digits everywhere else (the
// form of nonces and identifiers the system makes itself).
bool is_lowercase_uuid(std::string_view text);

// Any of the usual written forms of a UUID, digits of either case: 32 digits, the hyphenated
// form, the hyphenated form in braces, or "urn:uuid:" and the hyphenated form.
bool is_uuid_text(std::string_view text);

// Why a text is none of those forms ("invalid length: ...", "invalid character: ..."); nothing
// when it is one.
std::optional<std::string> uuid_text_fault(std::string_view text);

// A version 4 UUID in the lowercase hyphenated form, made of 16 random bytes whose version and
// variant bits are set here.
std::string format_uuid_version4(std::span<const std::uint8_t, 16> random_bytes);

}  // namespace zuvo::text
