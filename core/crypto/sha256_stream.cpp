/*
 * Wraps OpenSSL's incremental digest: construction starts SHA-256, update feeds it and finish
 * takes the result out. A refusal by OpenSSL at any of these steps ends the process through
 * require_openssl. A moved-from stream has no context, so it may only be assigned to or destroyed.
 */
#include "core/crypto/sha256_stream.hpp"

#include <openssl/evp.h>

#include "core/crypto/require_openssl.hpp"

namespace zuvo::crypto {

struct Sha256Stream::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>()) {
    require_openssl(m_context->context != nullptr &&
                    EVP_DigestInit_ex(m_context->context, EVP_sha256(), nullptr) == 1);
}

// Defaulted here rather than in the header because deleting a Context needs its complete type.
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::byte> bytes) {
    require_openssl(EVP_DigestUpdate(m_context->context, bytes.data(), bytes.size()) == 1);
}

Digest Sha256Stream::finish() {
    Digest digest{};
    unsigned int length = 0;
    require_openssl(EVP_DigestFinal_ex(m_context->context, digest.data(), &length) == 1 &&
                    length == digest.size());
    return digest;
}

}  // namespace zuvo::crypto
