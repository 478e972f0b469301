#pragma once

#include <string>
#include <string_view>

#include "core/secret.hpp"

namespace zuvo::app::records {

// The account record a paired phone receives, as compact JSON with "relayUrl", "pubkey" and
// "nsec" in that order. It carries the secret key, so the text lives in a wiped buffer.
SecretBytes pairing_account_payload_json(std::string_view relay_url, std::string_view public_key_text,
                                         const SecretBytes& nsec);

}  // namespace zuvo::app::records
