/*
 * Writes the account as JSON into a temporary string, then hands it over in a secret buffer.
 */
#include "app/records/pairing_account.hpp"

#include "core/json/writer.hpp"

namespace zuvo::app::records {

SecretBytes pairing_account_payload_json(std::string_view relay_url, std::string_view public_key_text,
                                         const SecretBytes& nsec) {
    std::string text;
    // The fixed keys and quotes take 37 bytes, leaving 27 for escapes; while the text fits, no
    // reallocation leaves a stray copy of the secret.
    text.reserve(relay_url.size() + public_key_text.size() + nsec.size() + 64);
    json::Writer writer(text);
    writer.write_raw("{\"relayUrl\":");
    writer.write_string(relay_url);
    writer.write_raw(",\"pubkey\":");
    writer.write_string(public_key_text);
    writer.write_raw(",\"nsec\":");
    writer.write_string(nsec.view());
    writer.write_raw('}');
    SecretBytes payload(text);
    // Must come after the payload is built from the text.
    wipe_string(text);
    return payload;
}

}  // namespace zuvo::app::records
