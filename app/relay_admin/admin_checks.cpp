/*
 * Judges single request fields without any shared state: each function gives back the value to
 * send or the text to show. Only the UUID check changes its input; the others accept a value
 * exactly as it stands or refuse it.
 */
#include "app/relay_admin/admin_checks.hpp"

#include "core/text/ascii_case.hpp"
#include "core/text/control_characters.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid_text.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::relay_admin {

std::expected<std::string, std::string> parse_uuid_text(std::string_view text) {
    // Lowering only ASCII letters leaves every other byte to fail the lowercase form.
    std::string lowered = text::lowercase_ascii(text);
    if (!text::is_lowercase_uuid(lowered)) {
        return std::unexpected(std::string(expected_uuid_text));
    }
    return lowered;
}

std::expected<std::string, std::string> check_hex64(std::string_view text) {
    // Nothing is lowered here, unlike for a UUID: an uppercase digit is refused.
    if (!text::is_lower_hex(text, 64)) {
        return std::unexpected(std::string(expected_hex64_text));
    }
    return std::string(text);
}

std::expected<std::string, std::string> check_community_host(std::string_view text) {
    // The text is placed where a host belongs and must come back unchanged. "a.example/x" parses
    // with the host "a.example" and "a.example:443" loses its default port, so both differ from
    // the text and fail.
    const auto parsed = url::Url::parse("https://" + std::string(text) + "/");
    if (text.size() >= 256 || !parsed || !parsed->host_record() || parsed->host() != text) {
        return std::unexpected(std::string(invalid_community_host_text));
    }
    return std::string(text);
}

std::expected<void, std::string> check_admin_text(std::string_view text, std::size_t maximum,
                                                  std::string_view label) {
    // The length counts characters, not bytes: "é" is two bytes but one towards `maximum`, and a
    // text of exactly `maximum` passes.
    if (text::scalar_count(text) > maximum || text::has_control_character(text)) {
        return std::unexpected(std::string(label) + " is too long or contains control characters");
    }
    return {};
}

std::expected<std::optional<std::uint32_t>, std::string> check_page_limit(std::optional<std::uint32_t> limit,
                                                                          std::uint32_t maximum) {
    if (limit && (*limit == 0 || *limit > maximum)) {
        return std::unexpected(std::string(limit_out_of_range_text));
    }
    return limit;
}

std::expected<void, std::string> check_duration_secs(std::optional<std::uint64_t> seconds) {
    if (!seconds) {
        return {};
    }
    if (*seconds == 0) {
        return std::unexpected(std::string(duration_not_positive_text));
    }
    // The bound is inclusive: 31,536,000 seconds pass and 31,536,001 do not.
    if (*seconds > longest_duration_secs) {
        return std::unexpected(std::string(duration_too_long_text));
    }
    return {};
}

}  // namespace zuvo::app::relay_admin
