/*
 * Answers two commands of the dispatcher by running one identity operation each on the blocking
 * pool. The handlers take the host first and then their arguments, and the first input that can't
 * be read ends the command before a job is queued. The job bodies turn the operation's answer into
 * JSON and pass an error text through as it is, so the caller sees the operation's own wording.
 */
#include "app/identity/identity_commands.hpp"

#include <memory>
#include <utility>

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"

namespace zuvo::app::identity {

std::expected<nlohmann::json, std::string> restore_answer(const IdentityHost& host) {
    auto public_key = identity_restore_check(host);
    if (!public_key) {
        return std::unexpected(std::move(public_key.error()));
    }
    // A restore answers in two layers: the outer one fails with a text, the inner one is empty
    // when nobody is signed in. An empty answer is therefore a success and must not become an
    // error.
    if (!public_key->has_value()) {
        return nlohmann::json(nullptr);
    }
    return nlohmann::json(std::move(**public_key));
}

std::expected<nlohmann::json, std::string> remote_agent_authorization_answer(
    const IdentityHost& host, const std::string& owner, const std::string& agent_pubkey) {
    auto attestation = identity_authorize_agent(host, owner, agent_pubkey);
    if (!attestation) {
        return std::unexpected(std::move(attestation.error()));
    }
    nlohmann::json texts = nlohmann::json::array();
    for (std::string& text : *attestation) {
        texts.push_back(std::move(text));
    }
    return texts;
}

// Each job is a named local handed over by move, for the reason given in blocking_work.hpp.

boost::asio::awaitable<dispatch::CommandResult> identity_restore(dispatch::CommandInvocation invocation) {
    auto host = invocation.state<IdentityHost>("host");
    if (!host) {
        co_return std::unexpected(std::move(host.error()));
    }
    auto restore = [host = std::move(*host)] { return restore_answer(*host); };
    co_return co_await run_identity_job(invocation.runtime().blocking, std::move(restore));
}

boost::asio::awaitable<dispatch::CommandResult> identity_prepare_remote_agent_authorization(
    dispatch::CommandInvocation invocation) {
    auto host = invocation.state<IdentityHost>("host");
    if (!host) {
        co_return std::unexpected(std::move(host.error()));
    }
    auto owner = invocation.argument<std::string>("owner");
    if (!owner) {
        co_return std::unexpected(std::move(owner.error()));
    }
    auto agent_pubkey = invocation.argument<std::string>("agentPubkey");
    if (!agent_pubkey) {
        co_return std::unexpected(std::move(agent_pubkey.error()));
    }
    // The closure owns the values moved into it, since the job may outlive this coroutine; the
    // body borrows them only while it runs.
    auto authorize = [host = std::move(*host), owner = std::move(*owner),
                      agent_pubkey = std::move(*agent_pubkey)] {
        return remote_agent_authorization_answer(*host, owner, agent_pubkey);
    };
    co_return co_await run_identity_job(invocation.runtime().blocking, std::move(authorize));
}

}  // namespace zuvo::app::identity
