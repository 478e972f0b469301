/*
 * Builds the unsigned event templates that authorise relay requests and media operations, and
 * encodes a signed event as an Authorization header value. A relay request uses it in two stages:
 * nonce and template first, then, once a signer has produced the event, the token and header
 * value. Failures come back as empty optionals, which leaves the error text to the caller.
 */
#include "app/relay/client/relay_authorization.hpp"

#include <utility>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/json/writer.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "platform/random_bytes.hpp"

namespace zuvo::app::relay {

crypto::Tag relay_auth_payload_tag(std::string_view body) {
    // The raw bytes are hashed, so the body sent must match this text byte for byte; the same JSON
    // with different spacing gives another digest.
    const crypto::Digest digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    return {"payload", text::hex_encode(digest)};
}

std::optional<std::string> new_relay_nonce() {
    auto nonce = platform::random_uuid_version4();
    if (!nonce) {
        return std::nullopt;
    }
    return std::move(*nonce);
}

crypto::EventTemplate request_authorization_template(std::string_view url_text, std::string_view method,
                                                     const std::optional<std::string>& body,
                                                     std::string nonce, std::uint64_t created_at) {
    crypto::EventTemplate event;
    event.kind = request_authorization_kind;
    event.created_at = created_at;
    event.tags.push_back({"u", std::string(url_text)});
    event.tags.push_back({"method", std::string(method)});
    // An absent body adds no tag, while an empty string adds one holding the digest of zero bytes.
    if (body) {
        event.tags.push_back(relay_auth_payload_tag(*body));
    }
    event.tags.push_back({"nonce", std::move(nonce)});
    return event;
}

crypto::EventTemplate media_authorization_template(std::vector<crypto::Tag> extra_tags, std::string_view verb,
                                                   std::string_view server, std::string content,
                                                   std::uint64_t created_at) {
    crypto::EventTemplate event;
    event.kind = media_authorization_kind;
    event.created_at = created_at;
    event.content = std::move(content);
    // The assignment replaces the whole tag list, so it has to come before the three tags appended
    // below.
    event.tags = std::move(extra_tags);
    event.tags.push_back({"t", std::string(verb)});
    event.tags.push_back({"server", std::string(server)});
    // With created_at 1000 the tag value is "1060", a decimal string of seconds.
    event.tags.push_back({"expiration", std::to_string(created_at + media_authorization_lifetime_seconds)});
    return event;
}

std::optional<std::string> nostr_authorization_token(const crypto::SignedEvent& event) {
    std::string json_text;
    try {
        json_text = json::dump(crypto::signed_event_json(event));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A text that is not UTF-8 would make JSON no reader takes back.
    if (!text::is_valid_utf8(json_text)) {
        return std::nullopt;
    }
    // Base64 lengthens the text by a third: 300 bytes of JSON become 400 characters.
    return text::base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(json_text.data()), json_text.size()));
}

std::optional<std::string> nostr_authorization_header_value(const crypto::SignedEvent& event) {
    std::optional<std::string> token = nostr_authorization_token(event);
    if (!token) {
        return std::nullopt;
    }
    return "Nostr " + *token;
}

}  // namespace zuvo::app::relay
