#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zuvo::crypto {

// "core", or "mem/" and one or more "/"-separated segments of 1 to 64 characters from a-z, 0-9,
// "_" and "-" that begin with a letter or digit; 255 bytes at most.
bool is_memory_slug(std::string_view slug);

// The address an agent gives the memory entry `slug`: HMAC-SHA-256 under the conversation key
// over "agent-memory/v1/d-tag", a zero byte and the slug, as 64 lowercase hex characters.
std::string agent_memory_d_tag(std::span<const std::uint8_t, 32> conversation_key, std::string_view slug);

}  // namespace zuvo::crypto
