#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/crypto/keys.hpp"
#include "core/secret.hpp"

namespace zuvo::pairing {

// What the QR code carries: where to meet, whom to talk to, and the secret that proves the phone
// read it.
struct PairingLink {
    std::vector<std::string> relays;
    crypto::PublicKey public_key{};
    SecretBytes secret;
    std::uint32_t version = 1;
};

// "nostrpair://<key>?secret=<secret>&relay=<relay>…&v=1": both in lower-case hexadecimal, each
// relay with every byte but an ASCII letter or digit escaped as "%XX" in upper case.
std::string pairing_link_uri(const PairingLink& link);

}  // namespace zuvo::pairing
