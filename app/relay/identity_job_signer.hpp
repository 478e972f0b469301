#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "app/identity/identity_host.hpp"
#include "app/relay/relay_event_signer.hpp"

namespace zuvo::app::relay {

// The signed-in person as a command's relay requests sign: each request runs one identity job
// on the command's blocking executor, so the identity lock is held only while it signs.
class IdentityJobSigner final : public RelayEventSigner {
public:
    IdentityJobSigner(identity::IdentityHost host, boost::asio::any_io_executor blocking)
        : m_host(std::move(host)), m_blocking(std::move(blocking)) {}

    boost::asio::awaitable<std::expected<crypto::SignedEvent, std::string>> sign_event(
        crypto::EventTemplate event) override;
    boost::asio::awaitable<std::expected<std::string, std::string>> public_key() override;

private:
    identity::IdentityHost m_host;
    boost::asio::any_io_executor m_blocking;
};

}  // namespace zuvo::app::relay
