/*
 * Makes and checks BIP-340 signatures with libsecp256k1. A signature is made in one of two ways:
 * schnorr_sign builds a key pair from the secret key for one use, while schnorr_sign_with_key_pair
 * takes one that schnorr_key_pair made earlier; both end in sign_with. The two functions that
 * answer hex text choose the auxiliary bytes and go through schnorr_sign. Key pairs held in local
 * variables are wiped by the function that declared them, on success and failure alike.
 * Verification needs no secret, and its hex form only decodes before calling the byte form.
 */
#include "core/crypto/schnorr.hpp"

#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <openssl/crypto.h>

#include <cstring>

#include "core/crypto/hashing.hpp"
#include "core/crypto/secp256k1_context.hpp"
#include "core/text/hex.hpp"

namespace zuvo::crypto {
namespace {

// The text must have exactly two digits per byte, so 64 for a key and 128 for a signature. A bad
// digit part way through leaves the earlier bytes already written, so the array means nothing
// after a false answer.
template <std::size_t Size>
bool read_hex_bytes(std::string_view text, std::array<std::uint8_t, Size>& bytes) {
    if (text.size() != 2 * Size) {
        return false;
    }
    for (std::size_t index = 0; index < Size; ++index) {
        const int high = text::hex_digit_value(text[2 * index]);
        const int low = text::hex_digit_value(text[2 * index + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // The first digit is the upper half of the byte: "4f" gives 4 and 15, and (4 << 4) | 15 is
        // 79.
        bytes[index] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return true;
}

// Signs with a key pair, which stays the caller's to wipe.
std::optional<Signature> sign_with(const secp256k1_keypair& keypair,
                                   std::span<const std::uint8_t, 32> message,
                                   std::span<const std::uint8_t, 32> auxiliary_randomness) {
    // Extra parameters with only the auxiliary data: the default BIP-340 nonce function.
    secp256k1_schnorrsig_extraparams parameters = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
    // The field is a pointer to non-const void, hence the cast; the default nonce function only
    // reads the 32 bytes. They must stay alive until the signing call returns, because only their
    // address is stored.
    parameters.ndata = const_cast<std::uint8_t*>(auxiliary_randomness.data());
    Signature signature;
    if (!secp256k1_schnorrsig_sign_custom(secp256k1_shared_context(), signature.data(), message.data(),
                                          message.size(), &keypair, &parameters)) {
        return std::nullopt;
    }
    return signature;
}

}  // namespace

std::optional<SecretBytes> schnorr_key_pair(std::span<const std::uint8_t> secret_key) {
    if (secret_key.size() != 32) {
        return std::nullopt;
    }
    SecretBytes key_pair(sizeof(secp256k1_keypair));
    secp256k1_keypair made;
    const bool valid = secp256k1_keypair_create(secp256k1_shared_context(), &made, secret_key.data());
    // Copied and wiped before the result is looked at, so that the refusal path also leaves no key
    // material in the local. The buffer copied into is released with the early return.
    std::memcpy(key_pair.data(), &made, sizeof made);
    OPENSSL_cleanse(&made, sizeof made);
    if (!valid) {
        return std::nullopt;
    }
    return key_pair;
}

std::optional<Signature> schnorr_sign_with_key_pair(const SecretBytes& key_pair,
                                                    std::span<const std::uint8_t, 32> message,
                                                    std::span<const std::uint8_t, 32> auxiliary_randomness) {
    // The memcpy below reads a full secp256k1_keypair, so a buffer of another length has to be
    // turned away first.
    if (key_pair.size() != sizeof(secp256k1_keypair)) {
        return std::nullopt;
    }
    secp256k1_keypair keypair;
    std::memcpy(&keypair, key_pair.data(), sizeof keypair);
    auto signature = sign_with(keypair, message, auxiliary_randomness);
    // The signature is held in a variable rather than returned directly so that this wipe can run
    // between signing and returning.
    OPENSSL_cleanse(&keypair, sizeof keypair);
    return signature;
}

std::optional<Signature> schnorr_sign(std::span<const std::uint8_t> secret_key,
                                      std::span<const std::uint8_t, 32> message,
                                      std::span<const std::uint8_t, 32> auxiliary_randomness) {
    // The library takes a bare pointer and reads 32 bytes from it, so the length can only be
    // checked here.
    if (secret_key.size() != 32) {
        return std::nullopt;
    }
    const secp256k1_context* context = secp256k1_shared_context();
    secp256k1_keypair keypair;
    if (!secp256k1_keypair_create(context, &keypair, secret_key.data())) {
        OPENSSL_cleanse(&keypair, sizeof keypair);
        return std::nullopt;
    }
    auto signature = sign_with(keypair, message, auxiliary_randomness);
    OPENSSL_cleanse(&keypair, sizeof keypair);
    return signature;
}

std::optional<std::string> schnorr_sign_digest(std::span<const std::uint8_t> secret_key,
                                               std::span<const std::uint8_t, 32> digest,
                                               RandomSource& random) {
    std::array<std::uint8_t, 32> auxiliary_randomness;
    if (!random.fill(auxiliary_randomness)) {
        return std::nullopt;
    }
    const std::optional<Signature> signature = schnorr_sign(secret_key, digest, auxiliary_randomness);
    // Wiped before the signature is tested, so that a refused key takes the same path as a good
    // one.
    OPENSSL_cleanse(auxiliary_randomness.data(), auxiliary_randomness.size());
    if (!signature) {
        return std::nullopt;
    }
    return text::hex_encode(*signature);
}

std::optional<std::string> schnorr_sign_message_hex(std::span<const std::uint8_t> secret_key,
                                                    std::span<const std::uint8_t> message) {
    if (!is_valid_secret_key(secret_key)) {
        return std::nullopt;
    }
    // These bytes feed the nonce, so changing them would change the signatures that a peer
    // recomputes for comparison.
    constexpr std::array<std::uint8_t, 32> no_auxiliary_data{};
    const Digest digest = sha256(message);
    const std::optional<Signature> signature = schnorr_sign(secret_key, digest, no_auxiliary_data);
    if (!signature) {
        return std::nullopt;
    }
    return text::hex_encode(*signature);
}

bool schnorr_verify(const PublicKey& public_key, std::span<const std::uint8_t> message,
                    const Signature& signature) {
    const secp256k1_context* context = secp256k1_shared_context();
    secp256k1_xonly_pubkey parsed;
    // The order matters: verification may only see a key that parsed. Bytes that are not the x
    // coordinate of a curve point stop at the first call and answer false. The message may have
    // any length here, whereas the signing functions that take a message directly to the curve fix
    // it at 32 bytes.
    return secp256k1_xonly_pubkey_parse(context, &parsed, public_key.data()) &&
           secp256k1_schnorrsig_verify(context, signature.data(), message.data(), message.size(), &parsed);
}

bool schnorr_verify_hex(std::string_view public_key_hex, std::span<const std::uint8_t, 32> digest,
                        std::string_view signature_hex) {
    PublicKey public_key;
    Signature signature;
    return read_hex_bytes(public_key_hex, public_key) && read_hex_bytes(signature_hex, signature) &&
           schnorr_verify(public_key, digest, signature);
}

}  // namespace zuvo::crypto
