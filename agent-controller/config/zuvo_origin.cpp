/*
 * Reduces a relay address to one canonical text and derives credential names from it.
 * normalize_zuvo_origin parses, checks and rebuilds the address, and membership_credential_id
 * hashes whatever origin text it is given without normalizing it, so callers must pass the
 * canonical form to get a stable name. The functions share no state.
 */
#include "agent-controller/config/zuvo_origin.hpp"

#include "core/crypto/hashing.hpp"
#include "core/text/hex.hpp"
#include "core/text/unicode_properties.hpp"
#include "core/text/white_space.hpp"
#include "core/url/url.hpp"

namespace zuvo::agent_controller::config {
namespace {

constexpr std::size_t picture_url_limit = 2048;

std::unexpected<std::string> insecure_origin() {
    return std::unexpected(std::string(insecure_origin_text));
}

}  // namespace

std::expected<std::string, std::string> normalize_zuvo_origin(std::string_view origin) {
    const auto parsed = url::Url::parse(text::trim_unicode_white_space(origin));
    if (!parsed) {
        return insecure_origin();
    }
    if (parsed->scheme() != "wss" && parsed->scheme() != "https") {
        return insecure_origin();
    }
    // The last condition also guards the host_record() dereference further down, since a parsed
    // URL can lack a host.
    if (!parsed->username().empty() || !parsed->password().empty() || !parsed->host_record()) {
        return insecure_origin();
    }
    const std::string path = parsed->pathname();
    if (!(path.empty() || path == "/") || parsed->query() || parsed->fragment()) {
        return insecure_origin();
    }
    std::string_view host = parsed->host_record()->text;
    while (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    // Without its trailing dots a host can read differently, for instance as an IPv4 address, so
    // the second parse supplies the text that is kept. A host made only of dots is empty by now
    // and is refused.
    const auto reparsed = url::parse_host(host, url::HostSyntax::Special);
    if (!reparsed || reparsed->text.empty()) {
        return insecure_origin();
    }
    // wss and https share the default port 443, which the parser has already left out.
    std::string canonical = "wss://";
    canonical += reparsed->text;
    if (const auto& port = parsed->port_number()) {
        canonical += ':';
        canonical += std::to_string(*port);
    }
    return canonical;
}

bool is_valid_picture_url(std::string_view url) {
    if (url.size() > picture_url_limit) {
        return false;
    }
    const auto parsed = url::Url::parse(url);
    return parsed && parsed->scheme() == "https" && parsed->username().empty() && parsed->password().empty();
}

std::string membership_credential_id(std::string_view agent_public_key, std::string_view canonical_origin) {
    // A SHA-256 digest has 32 bytes, so 64 hexadecimal digits follow the hyphen, the length the
    // registry check asks for.
    const auto digest = crypto::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(canonical_origin.data()), canonical_origin.size()));
    std::string identifier(agent_public_key);
    identifier += '-';
    identifier += text::hex_encode(digest);
    return identifier;
}

}  // namespace zuvo::agent_controller::config
