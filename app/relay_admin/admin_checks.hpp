#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The checks a staff request's fields pass before anything is sent; each failure is the text the
// person sees.
namespace zuvo::app::relay_admin {

inline constexpr std::string_view expected_uuid_text = "Expected a UUID";
inline constexpr std::string_view expected_hex64_text = "Expected a lowercase 64-character hex value";
inline constexpr std::string_view invalid_community_host_text = "Invalid zuvo host";
inline constexpr std::string_view limit_out_of_range_text = "Limit is out of range";
inline constexpr std::string_view duration_not_positive_text = "Duration must be positive";
inline constexpr std::string_view duration_too_long_text = "Duration is too long";

// The longest timeout the staff API takes: 365 days.
inline constexpr std::uint64_t longest_duration_secs = 31'536'000;

// Only the hyphenated 36-character form, digits of either case; the same UUID in lowercase.
std::expected<std::string, std::string> parse_uuid_text(std::string_view text);

// Exactly 64 lowercase hexadecimal digits (a public key or an event id).
std::expected<std::string, std::string> check_hex64(std::string_view text);

// A host (and a port other than 443) exactly as the URL parser writes it, shorter than 256 bytes:
// lowercase, IDNA-encoded, IPv6 in brackets, and nothing before or after it.
std::expected<std::string, std::string> check_community_host(std::string_view text);

// At most `maximum` characters (Unicode scalar values) and no C0 or C1 control; otherwise the
// label followed by " is too long or contains control characters".
std::expected<void, std::string> check_admin_text(std::string_view text, std::size_t maximum,
                                                  std::string_view label);

// An absent limit passes; 0 or one above `maximum` does not.
std::expected<std::optional<std::uint32_t>, std::string> check_page_limit(std::optional<std::uint32_t> limit,
                                                                          std::uint32_t maximum);

// An absent duration passes; 0 and one above 365 days do not.
std::expected<void, std::string> check_duration_secs(std::optional<std::uint64_t> seconds);

}  // namespace zuvo::app::relay_admin
