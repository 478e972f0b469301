#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::app::startup {

// The number of sign-outs finished so far: the finished sign-outs file's size in bytes (one "."
// per sign-out, links followed), 0 when the file does not exist.
std::expected<std::uint64_t, std::string> finished_sign_out_count(const std::filesystem::path& file);

// The seen counter's content: unsigned decimal digits with an optional leading "+", whitespace
// trimmed at both ends. Anything else (not UTF-8, empty, a sign alone, a "-", overflow) reads as
// no counter at all.
std::optional<std::uint64_t> parse_seen_counter(std::string_view content);

}  // namespace zuvo::app::startup
