#include "platform/net/trusted_certificates.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include "platform/deliberate_leak.hpp"

namespace zuvo::platform::net {
namespace {

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Deleter>;

std::expected<Certificate, std::string> read_certificate(const std::string& pem) {
    BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (input == nullptr) {
        return std::unexpected("Could not read the additional certificate authority");
    }
    Certificate certificate(PEM_read_bio_X509(input, nullptr, nullptr, nullptr));
    BIO_free(input);
    if (!certificate) {
        return std::unexpected("The additional certificate authority is not a PEM certificate");
    }
    return certificate;
}

// The bundle and the folder libcurl was built to trust; either may be absent.
void add_system_authorities(X509_STORE* store) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        return;
    }
    char* bundle = nullptr;
    char* folder = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle);
    curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
    // A missing bundle or folder leaves the store without it; the peer's check then fails.
    if (bundle != nullptr) {
        X509_STORE_load_file(store, bundle);
    }
    if (folder != nullptr) {
        X509_STORE_load_path(store, folder);
    }
    curl_easy_cleanup(easy);
}

std::expected<TrustedCertificates, std::string> new_store(const Certificate& authority) {
    TrustedCertificates store(X509_STORE_new());
    if (!store) {
        return std::unexpected("Could not create the certificate store");
    }
    add_system_authorities(store.get());
    if (authority && X509_STORE_add_cert(store.get(), authority.get()) != 1) {
        return std::unexpected("Could not read the additional certificate authority");
    }
    // What libcurl sets on a store of its own: the trusted certificates are tried first when a
    // chain is built, and one of them may anchor a chain without being a root.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

// The system's authorities alone, read once and kept for the rest of the process: clients made
// for one request each would otherwise read the bundle for every request.
std::expected<TrustedCertificates, std::string> system_store() {
    static const std::expected<X509_STORE*, std::string> kept =
        []() -> std::expected<X509_STORE*, std::string> {
        auto made = new_store(Certificate());
        if (!made) {
            return std::unexpected(made.error());
        }
        declare_deliberate_leak(made->get());
        return made->release();
    }();
    if (!kept) {
        return std::unexpected(kept.error());
    }
    X509_STORE_up_ref(*kept);
    return TrustedCertificates(*kept);
}

}  // namespace

std::expected<TrustedCertificates, std::string> trusted_certificates(
    const std::optional<std::string>& additional_authority_pem) {
    if (!additional_authority_pem) {
        return system_store();
    }
    auto authority = read_certificate(*additional_authority_pem);
    if (!authority) {
        return std::unexpected(authority.error());
    }
    return new_store(*authority);
}

}  // namespace zuvo::platform::net
