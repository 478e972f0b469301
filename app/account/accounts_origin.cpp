/*
 * Checks the configured account service address and reduces it to a bare https origin, telling a
 * missing setting apart from a wrong one.
 */
#include "app/account/accounts_origin.hpp"

#include "core/text/white_space.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::account {

std::expected<std::optional<std::string>, std::string> parse_accounts_origin(
    std::optional<std::string_view> setting) {
    if (!setting) {
        return std::optional<std::string>();
    }
    const std::string_view trimmed = text::trim_unicode_white_space(*setting);
    if (trimmed.empty()) {
        return std::optional<std::string>();
    }
    const auto parsed = url::Url::parse(trimmed);
    if (!parsed) {
        return std::unexpected(std::string(invalid_accounts_origin_text));
    }
    const std::string path = parsed->pathname();
    if (parsed->scheme() != "https" || !parsed->host_record() || !parsed->username().empty() ||
        !parsed->password().empty() || !(path.empty() || path == "/") || parsed->query() ||
        parsed->fragment()) {
        return std::unexpected(std::string(accounts_origin_form_text));
    }
    // Rebuilding from the host alone drops the rest: a setting ending in ":443/" loses both the
    // default port and the slash, while ":8443" stays.
    return std::optional<std::string>("https://" + parsed->host());
}

}  // namespace zuvo::app::account
