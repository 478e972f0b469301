/*
 * Derives the keys, hashes and codes of a pairing. The session id, the SAS key and the transcript
 * hash come from one HKDF helper and differ in salt, input and label; the SAS key is itself an
 * input of the transcript, so it has to be derived first. Both six-digit numbers, the one taken
 * from the SAS key and the one drawn at random, read four bytes big-endian and reduce them modulo
 * a million.
 */
#include "pairing/crypto/pairing_derivations.hpp"

#include <array>

#include <openssl/crypto.h>

namespace zuvo::pairing {
namespace {

std::span<const std::uint8_t> label_bytes(std::string_view label) {
    return {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()};
}

constexpr std::uint32_t sas_modulus = 1'000'000;
// The largest multiple of a million below 2^32: 32-bit draws at or above it would wrap unevenly.
constexpr std::uint64_t uniform_draw_limit = (std::uint64_t{1} << 32) / sas_modulus * sas_modulus;

// The first four bytes as an unsigned big-endian number.
std::uint32_t leading_word(std::span<const std::uint8_t> bytes) {
    // The caller has to pass at least four bytes. The bytes 00 0F 42 41 give 1,000,001, which as a
    // SAS number becomes 1.
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           std::uint32_t{bytes[3]};
}

}  // namespace

SecretBytes pairing_hkdf(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key_material,
                         std::string_view label) {
    crypto::Digest pseudorandom_key = crypto::hkdf_extract(salt, input_key_material);
    SecretBytes output(32);
    crypto::hkdf_expand(pseudorandom_key, label_bytes(label), output.mutable_bytes());
    OPENSSL_cleanse(pseudorandom_key.data(), pseudorandom_key.size());
    return output;
}

SecretBytes pairing_session_id(std::span<const std::uint8_t> secret) {
    return pairing_hkdf({}, secret, session_id_label);
}

std::uint32_t sas_number_of(std::span<const std::uint8_t> sas_key) {
    return leading_word(sas_key) % sas_modulus;
}

SasDerivation pairing_derive_sas(std::span<const std::uint8_t> shared_secret,
                                 std::span<const std::uint8_t> secret) {
    // Salt and input have the same type, so swapping them would compile and give another key:
    // `secret` is the salt, `shared_secret` the input.
    SecretBytes key = pairing_hkdf(secret, shared_secret, sas_label);
    const std::uint32_t number = sas_number_of(key.bytes());
    return {number, std::move(key)};
}

crypto::Digest pairing_transcript_hash(std::span<const std::uint8_t> secret,
                                       std::span<const std::uint8_t> session_id,
                                       const crypto::PublicKey& own_key, const crypto::PublicKey& peer_key,
                                       std::span<const std::uint8_t> sas_key) {
    // The parts are joined without separators or lengths, so their order matters: swapping the two
    // keys changes the hash.
    SecretBytes input(session_id.size() + own_key.size() + peer_key.size() + sas_key.size());
    auto at = input.mutable_bytes().begin();
    for (const std::span<const std::uint8_t> part : {session_id, std::span<const std::uint8_t>(own_key),
                                                     std::span<const std::uint8_t>(peer_key), sas_key}) {
        at = std::copy(part.begin(), part.end(), at);
    }
    const SecretBytes hash = pairing_hkdf(secret, input.bytes(), transcript_label);
    crypto::Digest digest;
    std::copy(hash.bytes().begin(), hash.bytes().end(), digest.begin());
    return digest;
}

std::string six_digit_text(std::uint32_t number) {
    std::string text(6, '0');
    // Fills from the last digit back: 42 becomes 000042, and of 1,234,567 only 234567 is kept.
    for (std::size_t index = 6; index-- > 0; number /= 10) {
        text[index] = static_cast<char>('0' + number % 10);
    }
    return text;
}

std::optional<std::uint32_t> draw_desktop_code(crypto::RandomSource& random) {
    while (true) {
        std::array<std::uint8_t, 4> bytes{};
        if (!random.fill(bytes)) {
            return std::nullopt;
        }
        const std::uint32_t draw = leading_word(bytes);
        OPENSSL_cleanse(bytes.data(), bytes.size());
        // The limit is 4,294,000,000. Without this check the 967,296 draws from there up would
        // give each of 0 to 967,295 one extra chance.
        if (draw < uniform_draw_limit) {
            return draw % sas_modulus;
        }
    }
}

bool equal_in_constant_time(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right) {
    // The lengths are compared first because CRYPTO_memcmp reads the same count of bytes from both
    // sides.
    return left.size() == right.size() &&
           (left.empty() || CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0);
}

}  // namespace zuvo::pairing
