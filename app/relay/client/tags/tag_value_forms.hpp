#pragma once

#include <cstddef>
#include <string_view>

namespace zuvo::app::relay {

// Exactly 64 characters of '0' to '9' and 'a' to 'f'.
bool is_lowercase_hex_key(std::string_view text);

// The longest identifier an address or a "d" tag may carry, in bytes.
inline constexpr std::size_t identifier_limit = 1024;

// `kind`, ":", a lowercase hex key, ":" and an identifier of 1 to 1024 bytes (which may hold ':'):
// the address of a replaceable event of that kind.
bool is_address_coordinate(std::string_view text, std::string_view kind);

// The address of a repository announcement: `is_address_coordinate` of kind "30617".
bool is_repository_coordinate(std::string_view text);

// 1 to 64 bytes of 'a' to 'z', '0' to '9', '-', '.' or ':', and not a reserved word.
bool is_slug_text(std::string_view text);

}  // namespace zuvo::app::relay
