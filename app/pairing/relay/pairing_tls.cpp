/*
 * Fills in one set of TLS options with fixed suites, fixed groups and the built-in roots, and
 * reports a failed setup as one fixed text.
 */
#include "app/pairing/relay/pairing_tls.hpp"

#include "app/pairing/relay/pairing_roots.hpp"

namespace zuvo::app::pairing {

std::expected<std::shared_ptr<const platform::net::WebSocketTls>, std::string> pairing_tls_setup(
    std::optional<std::string> test_authority_pem) {
    platform::net::WebSocketTlsOptions options;
    options.additional_certificate_authority_pem = std::move(test_authority_pem);
    options.root_certificates_pem = pairing_root_certificates_pem();
    // TLS 1.3 suite names carry no key exchange, unlike the TLS 1.2 names below, which spell out
    // ECDHE and the certificate's key type.
    options.tls13_ciphersuites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
    options.tls12_ciphers =
        "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
        "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";
    options.groups = "X25519:P-256:P-384";
    auto made = platform::net::create_websocket_tls(options);
    if (!made) {
        return std::unexpected(std::string(tls_setup_failed_text));
    }
    return std::move(*made);
}

}  // namespace zuvo::app::pairing
