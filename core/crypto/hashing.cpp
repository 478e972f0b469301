/*
 * Computes SHA-256, HMAC-SHA-256 and the two HKDF steps through OpenSSL. Both HKDF functions go
 * through run_hkdf, which builds a context for a single derivation around one shared algorithm
 * object. Failed HMAC and HKDF calls are handed to require_openssl instead of being reported to
 * the caller, which is why the signatures carry no error.
 */
#include "core/crypto/hashing.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/sha.h>

#include "core/crypto/require_openssl.hpp"

namespace zuvo::crypto {
namespace {

EVP_KDF* shared_hkdf() {
    // Fetched on the first call and kept until the process ends; the language runs this
    // initialisation once even when threads race to it.
    static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    require_openssl(kdf != nullptr);
    return kdf;
}

void run_hkdf(int mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt_or_info,
              std::span<std::uint8_t> output) {
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(shared_hkdf());
    require_openssl(context != nullptr);
    char digest_name[] = "SHA256";
    const bool is_extract = mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY;
    // OSSL_PARAM holds non-const pointers even for inputs. The derivation only reads the key and
    // this span, so casting the const away does not lead to a write.
    void* const other = const_cast<std::uint8_t*>(salt_or_info.data());
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()),
                                          key.size()),
        OSSL_PARAM_construct_octet_string(is_extract ? OSSL_KDF_PARAM_SALT : OSSL_KDF_PARAM_INFO, other,
                                          salt_or_info.size()),
        OSSL_PARAM_construct_end(),
    };
    const int result = EVP_KDF_derive(context, output.data(), output.size(), parameters);
    // Freed before the result is checked, so the context is released on either outcome.
    EVP_KDF_CTX_free(context);
    require_openssl(result == 1);
}

}  // namespace

Digest sha256(std::span<const std::uint8_t> bytes) {
    Digest digest;
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    Digest digest;
    // HMAC reports the written length here; for SHA-256 it is 32, exactly the size of Digest.
    unsigned int length = 0;
    require_openssl(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(),
                         message.size(), digest.data(), &length) != nullptr);
    return digest;
}

Digest hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key) {
    // OpenSSL refuses an empty salt; the RFC's default of 32 zero bytes is the same HMAC key.
    constexpr Digest default_salt{};
    Digest key;
    run_hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, input_key,
             salt.empty() ? std::span<const std::uint8_t>(default_salt) : salt, key);
    return key;
}

void hkdf_expand(std::span<const std::uint8_t, 32> pseudorandom_key, std::span<const std::uint8_t> info,
                 std::span<std::uint8_t> output) {
    run_hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, pseudorandom_key, info, output);
}

}  // namespace zuvo::crypto
