/*
 * Both requests pack their identity call into a step that owns a copy of the host, and a shared
 * helper runs the step on the blocking executor while the caller's coroutine is suspended. Errors
 * the identity returns pass through unchanged, and exceptions become error values, so a caller
 * handles one form of failure.
 */
#include "app/relay/identity_relay_signer.hpp"

#include "app/identity/identity_operations.hpp"

namespace zuvo::app::relay {
namespace {

// A worker that fails outside the identity's own steps still ends with one text.
template <typename Work>
platform::Task<std::invoke_result_t<Work&>> run_identity_step(platform::asio::any_io_executor blocking,
                                                              Work work) {
    using Result = std::invoke_result_t<Work&>;
    // use_awaitable rethrows here whatever the job threw, so the handler covers the step as well
    // as the spawning.
    try {
        // Named, not a temporary of the co_await expression: g++ 12 destroys those captures twice.
        auto job = [work = std::move(work)]() mutable -> platform::Task<Result> { co_return work(); };
        co_return co_await platform::asio::co_spawn(std::move(blocking), std::move(job),
                                                    platform::asio::use_awaitable);
    } catch (...) {
        // Builds the error in place, so the step must return a std::expected whose error can be
        // made from a string.
        co_return Result(std::unexpect, std::string(identity::identity_incomplete_text));
    }
}

}  // namespace

platform::Task<std::expected<crypto::SignedEvent, std::string>> IdentityRelaySigner::sign_event(
    crypto::EventTemplate event) {
    auto step = [host = m_host, event = std::move(event)]() mutable {
        return identity::identity_sign_request_auth(host, std::move(event));
    };
    auto signing = run_identity_step(m_blocking, std::move(step));
    co_return co_await std::move(signing);
}

platform::Task<std::expected<std::string, std::string>> IdentityRelaySigner::public_key() {
    auto step = [host = m_host] { return identity::identity_public_key(host); };
    auto asking = run_identity_step(m_blocking, std::move(step));
    co_return co_await std::move(asking);
}

}  // namespace zuvo::app::relay
