#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zuvo::crypto {

using Tag = std::vector<std::string>;

// An unsigned Nostr event, handed to the identity for signing. The field order is the order
// of its array form.
struct EventTemplate {
    std::uint64_t created_at = 0;
    std::uint16_t kind = 0;
    std::vector<Tag> tags;
    std::string content;

    friend bool operator==(const EventTemplate&, const EventTemplate&) = default;
};

// A signed NIP-01 event: `id` is the hexadecimal SHA-256 of the canonical serialisation,
// `pubkey` the signer's x-only key and `sig` the BIP-340 signature, all lowercase hex.
struct SignedEvent {
    std::string id;
    std::string pubkey;
    std::uint64_t created_at = 0;
    std::uint16_t kind = 0;
    std::vector<Tag> tags;
    std::string content;
    std::string sig;

    friend bool operator==(const SignedEvent&, const SignedEvent&) = default;
};

}  // namespace zuvo::crypto
