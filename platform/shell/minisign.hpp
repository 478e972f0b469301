#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zuvo::platform::shell {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    // "ED": the signature covers the BLAKE2b-512 digest of the file; "Ed": the file itself.
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Reads a public key as the key line alone, as the key file's text, or as that text in base64
// (the form in which the update settings carry it).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Reads a signature file's text, or that text in base64 (the form an update feed carries).
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Checks the file's signature and the signature over the trusted comment with the key.
std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                 const MinisignSignature& signature,
                                                 const MinisignPublicKey& key);

}  // namespace zuvo::platform::shell
