#pragma once

// The work of opening one of the person's sealed records done with the libraries alone, the
// baseline the record decoders are measured against: SHA-256 of the canonical form (written
// beforehand), the BIP-340 verification with libsecp256k1, and the NIP-44 version 2 decryption
// with OpenSSL under a conversation key formed once.
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text/hex.hpp"

namespace zuvo::bench {

struct BareOpening {
    secp256k1_context* context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    EVP_KDF* hkdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    std::array<std::uint8_t, 32> conversation_key{};
};

inline void bare_expand(EVP_KDF* kdf, const std::uint8_t* key, const std::uint8_t* nonce,
                        std::uint8_t* output) {
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key), 32),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(nonce), 32),
        OSSL_PARAM_construct_end(),
    };
    EVP_KDF_derive(context, output, 76, parameters);
    EVP_KDF_CTX_free(context);
}

// The event's id is the SHA-256 of `canonical` and its signature verifies under its key.
inline bool bare_verify(const BareOpening& shared, const nlohmann::json& event,
                        const std::string& canonical) {
    std::array<std::uint8_t, 32> digest;
    SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), digest.data());
    const auto id = text::hex_decode(event["id"].get_ref<const std::string&>()).value();
    const auto pubkey = text::hex_decode(event["pubkey"].get_ref<const std::string&>()).value();
    const auto signature = text::hex_decode(event["sig"].get_ref<const std::string&>()).value();
    secp256k1_xonly_pubkey parsed;
    return std::memcmp(digest.data(), id.data(), 32) == 0 &&
           secp256k1_xonly_pubkey_parse(shared.context, &parsed, pubkey.data()) &&
           secp256k1_schnorrsig_verify(shared.context, signature.data(), id.data(), 32, &parsed);
}

// One event's signature and sealed content, checked and opened: the plaintext's length, or 0.
inline std::size_t bare_open(const BareOpening& shared, const nlohmann::json& event,
                             const std::string& canonical) {
    if (!bare_verify(shared, event, canonical)) {
        return 0;
    }
    const std::string& text = event["content"].get_ref<const std::string&>();
    std::vector<std::uint8_t> payload(text.size() / 4 * 3);
    int length = EVP_DecodeBlock(payload.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    while (text[text.size() - 1 - (payload.size() - static_cast<std::size_t>(length))] == '=') {
        --length;  // EVP_DecodeBlock counts padding as zero bytes
    }
    payload.resize(static_cast<std::size_t>(length));
    std::array<std::uint8_t, 76> keys;
    bare_expand(shared.hkdf, shared.conversation_key.data(), payload.data() + 1, keys.data());
    const std::size_t padded = payload.size() - 65;
    std::array<std::uint8_t, 32> mac;
    unsigned int mac_size = 0;
    HMAC(EVP_sha256(), keys.data() + 44, 32, payload.data() + 1, 32 + padded, mac.data(), &mac_size);
    if (CRYPTO_memcmp(mac.data(), payload.data() + 33 + padded, 32) != 0) {
        return 0;
    }
    std::array<std::uint8_t, 16> iv{};
    std::memcpy(iv.data() + 4, keys.data() + 32, 12);
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex(cipher, EVP_chacha20(), nullptr, keys.data(), iv.data());
    EVP_EncryptUpdate(cipher, payload.data() + 33, &written, payload.data() + 33, static_cast<int>(padded));
    EVP_CIPHER_CTX_free(cipher);
    OPENSSL_cleanse(keys.data(), keys.size());
    return std::size_t{payload[33]} << 8 | payload[34];
}

}  // namespace zuvo::bench
