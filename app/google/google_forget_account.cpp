/*
 * Removes an agent's Google account both at Google and on this computer. The stored refresh token
 * is read and revoked first, then deleted, and the cached access token and account record follow.
 * Revoking is done as far as possible, while a failed deletion stops the rest.
 */
#include "app/google/google_forget_account.hpp"

#include <optional>
#include <utility>

#include "app/dispatch/blocking_work.hpp"
#include "app/google/google_accounts.hpp"
#include "app/google/google_sign_in.hpp"
#include "core/expected_macros.hpp"
#include "core/url/form_urlencoded.hpp"
#include "platform/net/streamed_http_answer.hpp"

namespace zuvo::app::google {
namespace {

// Every failure of the store or of its job counts as no token: the forgetting goes on without
// revoking.
boost::asio::awaitable<std::optional<SecretBytes>> stored_refresh_token(const GoogleHost& google,
                                                                        boost::asio::any_io_executor blocking,
                                                                        const std::string& pubkey) {
    auto loading = dispatch::run_on_blocking_pool(std::move(blocking), [tokens = google.tokens(), pubkey] {
        return tokens->load_refresh_token(pubkey);
    });
    auto loaded = co_await std::move(loading);
    // The outer test is for the job, the inner one for the store. A load that worked but found no
    // token passes both and is returned below as an empty optional.
    if (!loaded || !*loaded) {
        co_return std::nullopt;
    }
    co_return std::move(**loaded);
}

// The cause of a failed revocation, never the token or anything Google answered.
boost::asio::awaitable<std::optional<std::string>> revoke_at_google(const GoogleHost& google,
                                                                    const SecretBytes& token) {
    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = google.endpoints().revocation;
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    // The token travels in the form body, not in the address.
    request.body = url::form_urlencode_pairs({{"token", token.view()}});
    request.total_timeout = revocation_time_limit;
    auto opening = platform::net::open_streamed_answer(google.http(), std::move(request));
    auto answer = co_await std::move(opening);
    if (!answer) {
        co_return std::string(unreachable_text);
    }
    // The status alone decides; the body of the answer is not read.
    const std::uint16_t status = (*answer)->head().status;
    if (status < 200 || status > 299) {
        co_return "status " + std::to_string(status);
    }
    // Here an empty result means success, and a value is the text of the failure.
    co_return std::nullopt;
}

}  // namespace

boost::asio::awaitable<std::expected<void, std::string>> google_forget_account(
    std::shared_ptr<const GoogleHost> google, boost::asio::any_io_executor blocking, std::string pubkey,
    std::ostream& warnings) {
    ZUVO_CO_RETURN_IF_ERROR(require_account_key(pubkey));
    // Comes before the token is read, so that a sign-in still under way is not left to finish
    // after the account has been forgotten.
    google_cancel_pending_sign_in(*google, pubkey);
    // The executor is copied here because the deletion below still needs it, and moves it.
    auto loading = stored_refresh_token(*google, blocking, pubkey);
    // Without a token there is nothing to revoke, but the deletion and the clean-up below still
    // run.
    if (std::optional<SecretBytes> token = co_await std::move(loading)) {
        auto revoking = revoke_at_google(*google, *token);
        if (const auto failure = co_await std::move(revoking)) {
            warnings << revocation_failed_text << *failure << "\n";
        }
    }
    auto deleting = dispatch::run_on_blocking_pool(std::move(blocking), [tokens = google->tokens(), pubkey] {
        return tokens->delete_refresh_token(pubkey);
    });
    const auto deleted = co_await std::move(deleting);
    // A failed job and a failed deletion get the same text. Returning here keeps the record, so
    // the account still shows as connected and can be disconnected again.
    if (!deleted || !*deleted) {
        co_return std::unexpected(std::string(google_storage_text));
    }
    google->access_tokens().remove(pubkey);
    // A nullopt record removes the account; if that fails, the error is the result of the whole
    // call.
    co_return google_save_account(*google, pubkey, std::nullopt);
}

}  // namespace zuvo::app::google
