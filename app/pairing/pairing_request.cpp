/*
 * Checks the three parts of a pairing request in turn and builds the `PairingRequest` from them.
 * The first part that fails decides the text the person sees. The id and the viewer key are
 * checked by length and characters and kept as written, while the community address is parsed,
 * checked and rebuilt as an https one.
 */
#include "app/pairing/pairing_request.hpp"
#include "core/failure.hpp"

#include <algorithm>
#include <cctype>

namespace zuvo::app::pairing {
namespace {

constexpr std::size_t pairing_id_length = 36;
constexpr std::size_t viewer_key_length = 64;
constexpr std::size_t longest_community_text = 2048;

constexpr std::string_view unsupported_request = "Unsupported pairing request.";
constexpr std::string_view choose_account = "Choose your Zuvo account before pairing.";
constexpr std::string_view enter_secure_url = "Enter a secure zuvo URL.";
constexpr std::string_view enter_bare_url =
    "Enter a https:// or wss:// zuvo URL without a path or account details.";

bool is_hex_digit(char character) {
    // Passing a negative `char` to `isxdigit` is undefined, hence the cast.
    return std::isxdigit(static_cast<unsigned char>(character)) != 0;
}

bool is_bare_secure_origin(std::string_view text, const url::Url& community) {
    // The length is measured on the text as given, not on its parsed form. A path of a single
    // slash is what parsing gives an address written without one, so it counts as no path.
    return text.size() <= longest_community_text &&
           (community.scheme() == "https" || community.scheme() == "wss") &&
           community.host_record().has_value() && community.username().empty() &&
           community.password().empty() && !community.query() && !community.fragment() &&
           !community.has_opaque_path() && (community.pathname().empty() || community.pathname() == "/");
}

}  // namespace

std::expected<PairingRequest, std::string> check_pairing_request(std::string id, std::string viewer,
                                                                 std::string_view community) {
    if (id.size() != pairing_id_length || !std::ranges::all_of(id, [](char character) {
            return is_hex_digit(character) || character == '-';
        })) {
        return failure(unsupported_request);
    }
    if (viewer.size() != viewer_key_length || !std::ranges::all_of(viewer, is_hex_digit)) {
        return failure(choose_account);
    }
    // A bare host name has no scheme, so it fails here and gets `enter_secure_url`; a plain http
    // address parses and is refused by the next check with `enter_bare_url`.
    auto parsed = url::Url::parse(community);
    if (!parsed) {
        return failure(enter_secure_url);
    }
    if (!is_bare_secure_origin(community, *parsed)) {
        return failure(enter_bare_url);
    }
    // A wss address is reached over https from here on; both schemes are special, so the host
    // and a port other than the default carry over unchanged.
    auto secure = url::Url::parse("https://" + parsed->host() + "/");
    if (!secure) {
        return failure(enter_secure_url);
    }
    return PairingRequest{std::move(id), std::move(viewer), std::move(*secure)};
}

}  // namespace zuvo::app::pairing
