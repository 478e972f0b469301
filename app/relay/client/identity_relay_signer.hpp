#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include "app/identity/identity_host.hpp"
#include "app/relay/client/relay_event_signer.hpp"

namespace zuvo::app::relay {

// The signed-in person as the relay client's signer: each request runs one identity step as a
// job on the blocking pool, so key work never holds up a runtime worker and the identity lock
// is released before the request goes out.
class IdentityRelaySigner final : public RelayEventSigner {
public:
    IdentityRelaySigner(identity::IdentityHost host, boost::asio::thread_pool& blocking_pool)
        : m_host(std::move(host)), m_blocking(blocking_pool.get_executor()) {}
    IdentityRelaySigner(identity::IdentityHost host, boost::asio::any_io_executor blocking)
        : m_host(std::move(host)), m_blocking(std::move(blocking)) {}

    boost::asio::awaitable<std::expected<crypto::SignedEvent, std::string>> sign_event(
        crypto::EventTemplate event) override;
    boost::asio::awaitable<std::expected<std::string, std::string>> public_key() override;

private:
    identity::IdentityHost m_host;
    boost::asio::any_io_executor m_blocking;
};

}  // namespace zuvo::app::relay
