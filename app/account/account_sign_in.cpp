/*
 * Turns a sign-in answer into a saved session and sends requests with it. finish_account_sign_in
 * adopts the key, then saves the token, and signs the session out at the service if either step
 * fails. Later requests load that token on the blocking pool, and a refusal with the unauthorized
 * code deletes it. Failures come back as texts for the person, so callers need no error codes.
 */
#include "app/account/account_sign_in.hpp"

#include <utility>

#include "app/account/account_request.hpp"
#include "app/dispatch/blocking_work.hpp"
#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"

namespace zuvo::app::account {
namespace {

constexpr std::string_view logout_path = "/v1/auth/logout";

// Closes a session that could not be finished; its outcome changes nothing.
boost::asio::awaitable<void> close_unfinished_session(const AccountHost& host, const SecretBytes& token) {
    auto sending = account_send(host, "POST", std::string(logout_path), std::nullopt, token);
    (void)co_await std::move(sending);
}

boost::asio::awaitable<std::expected<void, std::string>> adopt_and_save(
    const AccountHost& host, std::shared_ptr<identity::IdentityHost> identity,
    boost::asio::any_io_executor blocking, records::Session& session) {
    // Checked before the identity or the store is touched, so an answer without a key changes
    // nothing on this device.
    if (!session.secret_key) {
        co_return std::unexpected(std::string(account_incomplete_text));
    }
    // The key is moved, not copied, into the job, and the job moves it on, so the job can run only
    // once.
    auto adopt = [identity = std::move(identity), secret_key = std::move(*session.secret_key),
                  public_key = session.account.nostr_pubkey]() mutable {
        return identity::identity_adopt_account(*identity, std::move(secret_key), std::move(public_key));
    };
    // Moving from an optional leaves it engaged, so the reset is what makes the session hold no
    // key from here on.
    session.secret_key.reset();
    auto adopting = identity::run_identity_job(blocking, std::move(adopt));
    auto adopted = co_await std::move(adopting);
    if (!adopted) {
        co_return std::unexpected(std::move(adopted.error()));
    }
    // The token is copied because the caller still needs it to close the session when this save
    // fails.
    auto save = [sessions = host.sessions, token = session.session_token] {
        return sessions->save_account_session(token);
    };
    auto saving = dispatch::run_on_blocking_pool(std::move(blocking), std::move(save));
    auto saved = co_await std::move(saving);
    // Two results are nested: this one says whether the job gave an answer, the inner one,
    // returned below, whether the store saved the token.
    if (!saved) {
        co_return std::unexpected(std::string(sign_in_again_text));
    }
    co_return std::move(*saved);
}

}  // namespace

boost::asio::awaitable<std::string> signed_in_failure_text(const AccountHost& host,
                                                           boost::asio::any_io_executor blocking,
                                                           AccountErrorCode code) {
    // The code is compared exactly: "unauthorized" deletes the saved token, while "UNAUTHORIZED"
    // or "rate_limited" leaves it for the next request.
    if (code == unauthorized_code) {
        auto forgetting = forget_account_session(host, std::move(blocking));
        (void)co_await std::move(forgetting);
    }
    co_return account_error_message(code);
}

boost::asio::awaitable<std::expected<std::optional<SecretBytes>, std::string>> account_session_token(
    const AccountHost& host, boost::asio::any_io_executor blocking) {
    // The job holds its own copy of the sessions handle instead of a reference to the host.
    auto load = [sessions = host.sessions] { return sessions->load_account_session(); };
    auto loading = dispatch::run_on_blocking_pool(std::move(blocking), std::move(load));
    auto loaded = co_await std::move(loading);
    if (!loaded) {
        co_return std::unexpected(std::string(sign_in_again_text));
    }
    co_return std::move(*loaded);
}

boost::asio::awaitable<std::expected<void, std::string>> forget_account_session(
    const AccountHost& host, boost::asio::any_io_executor blocking) {
    auto remove = [sessions = host.sessions] { return sessions->delete_account_session(); };
    auto removing = dispatch::run_on_blocking_pool(std::move(blocking), std::move(remove));
    auto removed = co_await std::move(removing);
    if (!removed) {
        co_return std::unexpected(std::string(sign_in_again_text));
    }
    co_return std::move(*removed);
}

boost::asio::awaitable<std::expected<records::Signed, std::string>> finish_account_sign_in(
    const AccountHost& host, std::shared_ptr<identity::IdentityHost> identity,
    boost::asio::any_io_executor blocking, records::Session session) {
    // The session is lent by reference and stays in this coroutine, so its token is still here for
    // the sign-out below.
    auto finishing = adopt_and_save(host, std::move(identity), std::move(blocking), session);
    auto finished = co_await std::move(finishing);
    if (!finished) {
        auto closing = close_unfinished_session(host, session.session_token);
        co_await std::move(closing);
        co_return std::unexpected(std::move(finished.error()));
    }
    co_return session.signed_view();
}

boost::asio::awaitable<std::expected<void, std::string>> account_send_signed_in(
    const AccountHost& host, boost::asio::any_io_executor blocking, std::string method, std::string path,
    std::optional<nlohmann::json> body) {
    std::optional<SecretBytes> bytes;
    // Without a body the optional stays empty, so a request such as DELETE carries none.
    if (body) {
        bytes = account_request_body(std::move(*body));
    }
    auto sending =
        account_send_signed_in_reading<NoRecord>(host, std::move(blocking), std::move(method),
                                                 std::move(path), std::move(bytes), &read_no_record_answer);
    auto sent = co_await std::move(sending);
    if (!sent) {
        co_return std::unexpected(std::move(sent.error()));
    }
    co_return std::expected<void, std::string>();
}

boost::asio::awaitable<std::expected<records::Signed, std::string>> account_signed_in_me(
    const AccountHost& host, boost::asio::any_io_executor blocking) {
    auto sending = account_send_signed_in_reading<records::Signed>(
        host, std::move(blocking), "GET", "/v1/auth/me", std::nullopt, &records::read_signed);
    co_return co_await std::move(sending);
}

}  // namespace zuvo::app::account
