#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zuvo::app::relay::agent {

inline constexpr std::string_view invalid_memory_body_error = "Invalid memory body";

inline constexpr std::size_t memory_page_size = 16;

// One element of a memory page; empty when the element is well-formed JSON that no value can hold
// (a number beyond the double range, nesting too deep), which decoding treats as a bad event.
using MemoryElement = std::optional<nlohmann::json>;

// The relay's answer to one memory query: one JSON array of at most 16 elements, each read on its
// own so that one unreadable element does not hide the rest; "Memory read failed" otherwise.
std::expected<std::vector<MemoryElement>, std::string> parse_memory_read_reply(std::string_view body);

// The decrypted text of a memory entry as one JSON value whose objects repeat no key, at any
// depth; "Invalid memory body" otherwise.
std::expected<nlohmann::json, std::string> parse_memory_body(std::string_view plaintext);

}  // namespace zuvo::app::relay::agent
