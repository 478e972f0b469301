/*
 * Runs the text through the general URL parser first and tests the parsed parts afterwards, so
 * text that is no URL and a URL that breaks the origin rules give different errors.
 */
#include "app/relay/client/relay_origin.hpp"

namespace zuvo::app::relay {

namespace {

bool follows_origin_rules(std::string_view text, const url::Url& origin) {
    // The limit counts the bytes of the text as given. An https URL written without a path parses
    // to "/", so both spellings pass.
    return text.size() <= relay_origin_text_limit && origin.scheme() == "https" &&
           origin.host_record().has_value() && origin.username().empty() && origin.password().empty() &&
           !origin.has_opaque_path() && origin.pathname() == "/" && !origin.query().has_value() &&
           !origin.fragment().has_value();
}

}  // namespace

std::expected<url::Url, std::string> parse_relay_origin(std::string_view text) {
    auto origin = url::Url::parse(text);
    if (!origin) {
        return std::unexpected(std::string(invalid_relay_origin_error));
    }
    if (!follows_origin_rules(text, *origin)) {
        return std::unexpected(std::string(relay_origin_rules_error));
    }
    return origin;
}

}  // namespace zuvo::app::relay
