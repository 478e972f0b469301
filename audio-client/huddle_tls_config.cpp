/*
 * Builds the TLS configuration for huddle WebSockets and keeps one for the whole process. The
 * shared options are read once, when that configuration is first asked for. An extra authority
 * must therefore be set before then; set later, it changes nothing.
 */
#include "audio-client/huddle_tls_config.hpp"

#include <mutex>

namespace zuvo::audio_client {

HuddleTls make_huddle_tls(const platform::net::WebSocketTlsOptions& options) {
    auto made = platform::net::create_websocket_tls(options);
    if (made) {
        return std::move(*made);
    }
    if (made.error() == platform::net::WebSocketTlsFailure::NoSystemRoots) {
        return std::unexpected(std::string(system_tls_certificates_unavailable_error));
    }
    // Every failure other than missing roots shares this one text.
    return std::unexpected(std::string(huddle_tls_unavailable_error));
}

namespace {

platform::net::WebSocketTlsOptions& process_tls_options() {
    static platform::net::WebSocketTlsOptions options;
    return options;
}

}  // namespace

HuddleTls huddle_tls_config() {
    static const HuddleTls config = make_huddle_tls(process_tls_options());
    return config;
}

void trust_additional_huddle_authority(std::string authority_pem) {
    process_tls_options().additional_certificate_authority_pem = std::move(authority_pem);
}

}  // namespace zuvo::audio_client
