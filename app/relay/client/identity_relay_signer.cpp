/*
 * Turns each signing or key request into a self-contained step, hands it to run_identity_job with
 * the blocking executor, and co_awaits the outcome, which goes back unchanged.
 */
#include "app/relay/client/identity_relay_signer.hpp"

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"

namespace zuvo::app::relay {

boost::asio::awaitable<std::expected<crypto::SignedEvent, std::string>> IdentityRelaySigner::sign_event(
    crypto::EventTemplate event) {
    // The step owns its copy of the host and the event; mutable is what lets the event be moved
    // out rather than copied.
    auto step = [host = m_host, event = std::move(event)]() mutable {
        return identity::identity_sign_request_auth(host, std::move(event));
    };
    auto signing = identity::run_identity_job(m_blocking, std::move(step));
    co_return co_await std::move(signing);
}

boost::asio::awaitable<std::expected<std::string, std::string>> IdentityRelaySigner::public_key() {
    auto step = [host = m_host] { return identity::identity_public_key(host); };
    auto asking = identity::run_identity_job(m_blocking, std::move(step));
    co_return co_await std::move(asking);
}

}  // namespace zuvo::app::relay
