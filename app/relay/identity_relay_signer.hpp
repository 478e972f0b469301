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
        : m_host(std::move(host)), m_blocking_pool(blocking_pool) {}

    platform::Task<std::expected<crypto::SignedEvent, std::string>> sign_event(
        crypto::EventTemplate event) override;
    platform::Task<std::expected<std::string, std::string>> public_key() override;

private:
    identity::IdentityHost m_host;
    platform::asio::thread_pool& m_blocking_pool;
};

}  // namespace zuvo::app::relay
