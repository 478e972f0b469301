#pragma once

#include <memory>

#include "app/identity/identity_host.hpp"
#include "app/relay/relay_event_signer.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::relay {

// The signed-in person as the relay client's signer: each request runs one identity step on
// the blocking pool, so key work never holds up a runtime worker.
class IdentityRelaySigner final : public RelayEventSigner {
public:
    IdentityRelaySigner(identity::IdentityHost host, platform::asio::thread_pool& blocking_pool)
        : m_host(std::move(host)), m_blocking(blocking_pool.get_executor()) {}
    // `blocking` runs on the blocking pool, as a command's runtime hands it over.
    IdentityRelaySigner(identity::IdentityHost host, platform::asio::any_io_executor blocking)
        : m_host(std::move(host)), m_blocking(std::move(blocking)) {}

    platform::Task<std::expected<crypto::SignedEvent, std::string>> sign_event(
        crypto::EventTemplate event) override;
    platform::Task<std::expected<std::string, std::string>> public_key() override;

private:
    identity::IdentityHost m_host;
    platform::asio::any_io_executor m_blocking;
};

}  // namespace zuvo::app::relay
