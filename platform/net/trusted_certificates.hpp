#pragma once

#include <openssl/x509.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace zuvo::platform::net {

struct X509StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TrustedCertificates = std::unique_ptr<X509_STORE, X509StoreDeleter>;

// The certificate authorities a client trusts: the system's, where libcurl itself would look
// for them, and the additional one when given. Shared by all the client's connections instead of
// read again for each, because reading the system's bundle takes tens of milliseconds.
std::expected<TrustedCertificates, std::string> trusted_certificates(
    const std::optional<std::string>& additional_authority_pem);

}  // namespace zuvo::platform::net
