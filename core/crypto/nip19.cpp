#include "core/crypto/nip19.hpp"

#include <algorithm>
#include <vector>

#include <openssl/crypto.h>

#include "core/text/bech32.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::crypto {
namespace {

constexpr std::size_t nsec_length = 63;

void wipe_values(std::vector<std::uint8_t>& values) {
    if (!values.empty()) {
        OPENSSL_cleanse(values.data(), values.size());
    }
}

}  // namespace

std::expected<SecretBytes, std::string> encode_nsec(std::span<const std::uint8_t> secret_key) {
    if (secret_key.size() != 32) {
        return std::unexpected(std::string(invalid_secret_key_text));
    }
    std::vector<std::uint8_t> values = text::bytes_to_bech32_values(secret_key);
    auto text = text::bech32_encode("nsec", values);
    wipe_values(values);
    if (!text) {
        return std::unexpected(std::string(nsec_encoding_failed_text));
    }
    SecretBytes result(*text);
    wipe_string(*text);
    return result;
}

std::expected<SecretBytes, std::string> parse_nsec(std::string_view text) {
    const auto damaged = [] { return std::unexpected(std::string(invalid_nsec_text)); };
    const std::string_view trimmed = text::trim_unicode_white_space(text);
    if (trimmed.size() != nsec_length || !(trimmed.starts_with("nsec1") || trimmed.starts_with("NSEC1"))) {
        return damaged();
    }
    auto parts = text::bech32_decode(trimmed);
    if (!parts) {
        return damaged();
    }
    auto bytes = text::bech32_values_to_bytes(parts->values, text::TrailingBits::Ignored);
    wipe_values(parts->values);
    if (!bytes) {
        return damaged();
    }
    SecretBytes secret_key(*bytes);
    wipe_values(*bytes);
    if (secret_key.size() != 32 || !is_valid_secret_key(secret_key.bytes())) {
        return damaged();
    }
    return secret_key;
}

std::string encode_npub(const PublicKey& public_key) {
    // 32 bytes always fit the standard length limit, so the encoder cannot refuse them.
    return text::bech32_encode("npub", text::bytes_to_bech32_values(public_key)).value();
}

std::expected<PublicKey, std::string> parse_npub(std::string_view text) {
    const auto invalid = [] { return std::unexpected(std::string("Invalid npub")); };
    const auto parts = text::bech32_decode(text);
    if (!parts || parts->human_readable_part != "npub") {
        return invalid();
    }
    const auto bytes = text::bech32_values_to_bytes(parts->values, text::TrailingBits::MustBeZero);
    if (!bytes || bytes->size() != 32) {
        return invalid();
    }
    PublicKey public_key;
    std::copy(bytes->begin(), bytes->end(), public_key.begin());
    if (!is_valid_public_key(public_key)) {
        return invalid();
    }
    return public_key;
}

}  // namespace zuvo::crypto
