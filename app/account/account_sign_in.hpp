#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/account/account_host.hpp"
#include "app/account/account_request.hpp"
#include "app/identity/identity_host.hpp"
#include "app/records/account_records.hpp"
#include "core/secret.hpp"

namespace zuvo::app::account {

inline constexpr std::string_view account_incomplete_text =
    "Your account is incomplete. Contact whoever runs your Zuvo.";

// The saved session token on the blocking pool: none when nothing is saved, or the person's
// text. A job that ends without an answer gives `sign_in_again_text`.
boost::asio::awaitable<std::expected<std::optional<SecretBytes>, std::string>> account_session_token(
    const AccountHost& host, boost::asio::any_io_executor blocking);

// Deletes the saved session on the blocking pool.
boost::asio::awaitable<std::expected<void, std::string>> forget_account_session(
    const AccountHost& host, boost::asio::any_io_executor blocking);

// Turns a sign-in answer into a lasting sign-in: the account's key becomes this device's
// identity, then the token is saved. When either fails, or the answer has no key, the fresh
// session is signed out at the service again (whatever that answers) and the text is answered.
boost::asio::awaitable<std::expected<records::Signed, std::string>> finish_account_sign_in(
    const AccountHost& host, std::shared_ptr<identity::IdentityHost> identity,
    boost::asio::any_io_executor blocking, records::Session session);

// The person's text for a failed request as the signed-in account; "unauthorized" first forgets
// the saved session, whatever that gives.
boost::asio::awaitable<std::string> signed_in_failure_text(const AccountHost& host,
                                                           boost::asio::any_io_executor blocking,
                                                           AccountErrorCode code);

// A request as the signed-in account whose 2xx answer is decoded by `read`: the saved token is
// read first, and no saved token asks to sign in again without sending anything.
template <class Record>
boost::asio::awaitable<std::expected<Record, std::string>> account_send_signed_in_reading(
    const AccountHost& host, boost::asio::any_io_executor blocking, std::string method, std::string path,
    std::optional<SecretBytes> body, AnswerReader<Record> read) {
    auto reading = account_session_token(host, blocking);
    auto token = co_await std::move(reading);
    if (!token) {
        co_return std::unexpected(std::move(token.error()));
    }
    if (!*token) {
        co_return std::unexpected(std::string(sign_in_again_text));
    }
    auto sending = account_send_for_session<Record>(host, std::move(method), std::move(path), std::move(body),
                                                    std::move(**token), read);
    auto answer = co_await std::move(sending);
    if (!answer) {
        auto explaining = signed_in_failure_text(host, std::move(blocking), std::move(answer.error()));
        co_return std::unexpected(co_await std::move(explaining));
    }
    co_return std::move(*answer);
}

// A request as the signed-in account whose 2xx answer carries no record, answered with the
// person's text: no saved token asks to sign in again, and "unauthorized" forgets the saved
// session first.
boost::asio::awaitable<std::expected<void, std::string>> account_send_signed_in(
    const AccountHost& host, boost::asio::any_io_executor blocking, std::string method, std::string path,
    std::optional<nlohmann::json> body);

// The same for GET /v1/auth/me, whose answer is the `Signed` record.
boost::asio::awaitable<std::expected<records::Signed, std::string>> account_signed_in_me(
    const AccountHost& host, boost::asio::any_io_executor blocking);

}  // namespace zuvo::app::account
