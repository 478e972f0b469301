/*
 * Builds the link text by appending the key, the secret, the relays in their given order and the
 * version; the result carries the secret in readable hexadecimal.
 */
#include "pairing/crypto/pairing_link.hpp"

#include "core/text/hex.hpp"
#include "core/text/percent_encoding.hpp"

namespace zuvo::pairing {

std::string pairing_link_uri(const PairingLink& link) {
    const auto is_letter_or_digit = [](unsigned char byte) {
        // Punctuation such as '-' and '.' is escaped too, so '.' becomes "%2E".
        return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
    };
    std::string uri = "nostrpair://" + text::hex_encode(link.public_key) +
                      "?secret=" + text::hex_encode(link.secret.bytes());
    for (const std::string& relay : link.relays) {
        uri += "&relay=" + text::percent_encode(relay, is_letter_or_digit);
    }
    uri += "&v=" + std::to_string(link.version);
    return uri;
}

}  // namespace zuvo::pairing
