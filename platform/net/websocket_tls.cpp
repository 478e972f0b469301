/*
 * Builds the client TLS configuration that WebSocket connections share. Trust is set up first, in
 * a fresh certificate store filled from the given roots or the system bundle, with an optional
 * extra authority on top; protocol versions, ciphers and groups follow. A step that fails ends the
 * work with a failure code, so a caller gets either a finished, read-only configuration or none.
 */
#include "platform/net/websocket_tls.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>

namespace zuvo::platform::net {
namespace {

struct WebSocketBioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct WebSocketCertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// Adds every certificate of a PEM source to the store and gives how many went in; unreadable
// entries are skipped.
int add_pem_certificates(X509_STORE* store, BIO* source) {
    int added = 0;
    for (;;) {
        // The reader hands over a new certificate that must be freed here; the store takes its own
        // reference when it is added.
        std::unique_ptr<X509, WebSocketCertificateDeleter> certificate(
            PEM_read_bio_X509(source, nullptr, nullptr, nullptr));
        if (certificate == nullptr) {
            // The end of the data also shows up as an error, "no start line", so the reason code
            // separates a normal end from a damaged entry. The error queue is cleared on each path
            // because later TLS calls consult it and could mistake an old entry for their own
            // failure.
            const unsigned long error = ERR_peek_last_error();
            if (ERR_GET_REASON(error) == PEM_R_NO_START_LINE) {
                ERR_clear_error();
                return added;
            }
            // A damaged entry: skip what the reader could not take and try the next one.
            ERR_clear_error();
            if (BIO_eof(source)) {
                return added;
            }
            continue;
        }
        if (X509_STORE_add_cert(store, certificate.get()) == 1) {
            ++added;
        }
        ERR_clear_error();
    }
}

// The system's bundle of trusted roots: the file OpenSSL's environment variable names, or
// OpenSSL's own default file (on Debian the ca-certificates bundle).
int add_system_roots(X509_STORE* store) {
    const char* named = std::getenv(X509_get_default_cert_file_env());
    // A variable that is set but empty counts as unset.
    const char* path = named != nullptr && *named != '\0' ? named : X509_get_default_cert_file();
    std::unique_ptr<BIO, WebSocketBioDeleter> file(BIO_new_file(path, "r"));
    if (file == nullptr) {
        ERR_clear_error();
        return 0;
    }
    return add_pem_certificates(store, file.get());
}

}  // namespace

std::expected<std::shared_ptr<const WebSocketTls>, WebSocketTlsFailure> create_websocket_tls(
    const WebSocketTlsOptions& options) {
    try {
        // `context` owns the native handle, so each early return below frees it. Its constructor
        // throws on failure, which the handler at the end turns into `ConfigurationFailed`.
        boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
        SSL_CTX* handle = context.native_handle();
        // A new store starts empty, so only the certificates added below are trusted.
        X509_STORE* store = X509_STORE_new();
        if (store == nullptr) {
            return std::unexpected(WebSocketTlsFailure::ConfigurationFailed);
        }
        // The context owns the store from here on.
        SSL_CTX_set_cert_store(handle, store);
        // Given roots replace the system's instead of joining them. A given bundle that yields no
        // certificate is reported as `NoSystemRoots` too.
        if (options.root_certificates_pem) {
            const std::string_view roots = *options.root_certificates_pem;
            // The memory BIO reads the text in place without copying it, so `options` must stay
            // alive while certificates are being added.
            std::unique_ptr<BIO, WebSocketBioDeleter> source(
                BIO_new_mem_buf(roots.data(), static_cast<int>(roots.size())));
            if (source == nullptr || add_pem_certificates(store, source.get()) == 0) {
                return std::unexpected(WebSocketTlsFailure::NoSystemRoots);
            }
        } else if (add_system_roots(store) == 0) {
            return std::unexpected(WebSocketTlsFailure::NoSystemRoots);
        }
        // An authority that was asked for but yields no certificate is an error, even though the
        // roots alone would do.
        if (options.additional_certificate_authority_pem) {
            const std::string& pem = *options.additional_certificate_authority_pem;
            std::unique_ptr<BIO, WebSocketBioDeleter> source(
                BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
            if (source == nullptr || add_pem_certificates(store, source.get()) == 0) {
                return std::unexpected(WebSocketTlsFailure::ConfigurationFailed);
            }
        }
        if (SSL_CTX_set_min_proto_version(handle, TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_max_proto_version(handle, TLS1_3_VERSION) != 1) {
            return std::unexpected(WebSocketTlsFailure::ConfigurationFailed);
        }
        // An absent option keeps the library's default. TLS 1.3 suites have their own call because
        // the cipher list governs only TLS 1.2 and below.
        if ((options.tls12_ciphers && SSL_CTX_set_cipher_list(handle, options.tls12_ciphers->c_str()) != 1) ||
            (options.tls13_ciphersuites &&
             SSL_CTX_set_ciphersuites(handle, options.tls13_ciphersuites->c_str()) != 1) ||
            (options.groups && SSL_CTX_set1_groups_list(handle, options.groups->c_str()) != 1)) {
            return std::unexpected(WebSocketTlsFailure::ConfigurationFailed);
        }
        // Makes the handshake fail unless the server's certificate chains to one in the store.
        context.set_verify_mode(boost::asio::ssl::verify_peer);
        return std::make_shared<const WebSocketTls>(std::move(context));
    } catch (const std::exception&) {
        return std::unexpected(WebSocketTlsFailure::ConfigurationFailed);
    }
}

}  // namespace zuvo::platform::net
