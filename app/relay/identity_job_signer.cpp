/*
 * Each request packs its identity call into a step with its own copy of the host and awaits that
 * step as an identity job.
 */
#include "app/relay/identity_job_signer.hpp"

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"

namespace zuvo::app::relay {

boost::asio::awaitable<std::expected<crypto::SignedEvent, std::string>> IdentityJobSigner::sign_event(
    crypto::EventTemplate event) {
    // Mutable so the captured event can be moved into the signing call, which makes the step good
    // for one run.
    auto step = [host = m_host, event = std::move(event)]() mutable {
        return identity::identity_sign_request_auth(host, std::move(event));
    };
    co_return co_await identity::run_identity_job(m_blocking, std::move(step));
}

boost::asio::awaitable<std::expected<std::string, std::string>> IdentityJobSigner::public_key() {
    auto step = [host = m_host] { return identity::identity_public_key(host); };
    co_return co_await identity::run_identity_job(m_blocking, std::move(step));
}

}  // namespace zuvo::app::relay
