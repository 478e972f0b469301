/*
 * Takes over a Google sign-in that was sealed for an agent hosted here. The sealed text is split
 * into sender and payload, opened with the agent's key and compared with the request; its refresh
 * token is then tried at Google and the account's email asked for. Only after that is anything
 * kept: first the refresh token, then the account record, last the access token in the cache. A
 * step that fails ends the coroutine with its text, so the later ones do not run.
 */
#include "app/google/google_adopt.hpp"

#include "agent-controller/secret/sealed_message.hpp"
#include "app/app_agents/agent_key_loading.hpp"
#include "app/dispatch/blocking_work.hpp"
#include "app/google/google_accounts.hpp"
#include "app/google/google_callback.hpp"
#include "app/google/google_token_request.hpp"
#include "app/google/google_user_information.hpp"
#include "app/records/google_tokens.hpp"
#include "core/expected_macros.hpp"
#include "platform/clock.hpp"

namespace zuvo::app::google {
namespace {

// The opened credential's text, wiped when it goes.
struct OpenedText {
    std::string text;
    ~OpenedText() { wipe_string(text); }
};

std::expected<records::Credential, std::string> matching_credential(const Adoption& adoption,
                                                                    std::string_view sender,
                                                                    std::string_view opened) {
    // One text serves all the refusals here, so the caller does not learn which comparison failed.
    const auto refused = [] { return std::unexpected(std::string(sealed_not_for_request_text)); };
    auto credential = records::read_google_credential(opened);
    if (!credential) {
        return refused();
    }
    // Only the agent's owner seals a sign-in for it: a text sealed by anyone else would hand
    // the agent somebody else's Google account.
    if (sender != adoption.owner || credential->agent != adoption.pubkey ||
        credential->owner != adoption.owner || credential->zuvo != adoption.seal.zuvo ||
        credential->id != adoption.seal.id || credential->refresh.empty()) {
        return refused();
    }
    return credential;
}

}  // namespace

boost::asio::awaitable<std::expected<records::GoogleAccount, std::string>> google_adopt_sealed(
    std::shared_ptr<GoogleHost> host, std::shared_ptr<app_agents::AppAgentHost> agents,
    boost::asio::any_io_executor blocking, Adoption adoption) {
    // The form is "sender:payload", split at the first colon: "ab:xyz" has a payload of 6 - 2 - 1
    // = 3 characters. Size is checked before any key is loaded.
    const std::size_t colon = adoption.sealed.find(':');
    if (colon == std::string::npos || adoption.sealed.size() - colon - 1 > sealed_payload_limit) {
        co_return std::unexpected(std::string(sealed_unreadable_text));
    }
    // Both views point into adoption.sealed, which lives in the coroutine's frame, so it must not
    // be moved from or changed while they are in use.
    const std::string_view sender = std::string_view(adoption.sealed).substr(0, colon);
    const std::string_view payload = std::string_view(adoption.sealed).substr(colon + 1);
    auto finding = app_agents::find_app_agent_membership(*agents, blocking, adoption.pubkey, adoption.relay);
    ZUVO_CO_ASSIGN_OR_RETURN(auto membership, co_await std::move(finding));
    auto loading = app_agents::load_app_agent_key(*agents, blocking, std::move(membership));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto agent, co_await std::move(loading));
    // NIP-44 derives its key from the agent's private key and the sender's public key, so a
    // payload made under another pair's key fails to open. That gives the later comparison of
    // sender with owner its meaning.
    auto decrypted = agent_controller::secret::agent_nip44_decrypt_from(*agent.key, sender, payload);
    if (!decrypted) {
        co_return std::unexpected(std::string(sealed_unreadable_text));
    }
    const OpenedText opened{std::move(*decrypted)};
    if (!host->client()) {
        co_return std::unexpected(std::string(not_configured_text));
    }
    // The keys are compared as plain text next, so they must have the one accepted spelling.
    ZUVO_CO_RETURN_IF_ERROR(require_account_key(adoption.pubkey));
    ZUVO_CO_RETURN_IF_ERROR(require_account_key(adoption.owner));
    ZUVO_CO_ASSIGN_OR_RETURN(auto credential, matching_credential(adoption, sender, opened.text));
    auto refreshing = google_refresh_access_token(*host, *host->client(), credential.refresh);
    auto granted = co_await std::move(refreshing);
    if (!granted) {
        // An error with a code is reported as Google's refusal; one without a code is reported as
        // Google being unreachable.
        if (granted.error().code) {
            co_return std::unexpected(google_refused_text(*granted.error().code));
        }
        co_return std::unexpected(std::string(unreachable_text));
    }
    auto asking = google_signed_in_email(*host, granted->access_token);
    ZUVO_CO_ASSIGN_OR_RETURN(auto email, co_await std::move(asking));
    const records::GoogleAccount account{.email = std::move(email),
                                         .owner = adoption.owner,
                                         .connected_at = platform::unix_now_seconds(),
                                         .broken = false,
                                         .sealed = std::nullopt};
    // The closure owns its pubkey and refresh token, so the work on the pool does not depend on
    // this frame. This is the last use of credential.refresh, which is moved from here.
    auto storing = dispatch::run_on_blocking_pool(
        blocking,
        [tokens = host->tokens(), pubkey = adoption.pubkey, refresh = std::move(credential.refresh)] {
            return tokens->store_refresh_token(pubkey, refresh);
        });
    const auto stored = co_await std::move(storing);
    // Two results are nested, the pool's and that of store_refresh_token; a failure of either
    // gives the same text.
    if (!stored || !*stored) {
        co_return std::unexpected(std::string(google_storage_text));
    }
    ZUVO_CO_RETURN_IF_ERROR(google_save_account(*host, adoption.pubkey, account));
    // Moving the access token out has to wait until here, because the email request above still
    // needs it.
    host->access_tokens().cache(adoption.pubkey, std::move(granted->access_token), granted->expires_in);
    co_return account;
}

}  // namespace zuvo::app::google
