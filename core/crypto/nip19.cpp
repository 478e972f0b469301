#include "core/crypto/nip19.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <openssl/crypto.h>

#include "core/text/bech32.hpp"

namespace zuvo::crypto {
namespace {

constexpr std::size_t nsec_length = 63;

void wipe_values(std::vector<std::uint8_t>& values) {
    if (!values.empty()) {
        OPENSSL_cleanse(values.data(), values.size());
    }
}

// The UTF-8 forms of the Unicode White_Space characters outside ASCII.
constexpr std::array<std::string_view, 19> wide_white_space{
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

bool is_ascii_white_space(char character) {
    return character == ' ' || (character >= '\t' && character <= '\r');
}

// Strips Unicode white space from both ends. Invalid UTF-8 is never white space, so a text that
// is not UTF-8 keeps a byte that the later checks refuse.
std::string_view trim_white_space(std::string_view text) {
    bool trimmed = true;
    while (trimmed && !text.empty()) {
        trimmed = false;
        if (is_ascii_white_space(text.front())) {
            text.remove_prefix(1);
            trimmed = true;
            continue;
        }
        for (std::string_view space : wide_white_space) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
                break;
            }
        }
    }
    trimmed = true;
    while (trimmed && !text.empty()) {
        trimmed = false;
        if (is_ascii_white_space(text.back())) {
            text.remove_suffix(1);
            trimmed = true;
            continue;
        }
        for (std::string_view space : wide_white_space) {
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
                break;
            }
        }
    }
    return text;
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
    const std::string_view trimmed = trim_white_space(text);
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
