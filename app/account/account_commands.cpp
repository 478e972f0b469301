#include "app/account/account_commands.hpp"

#include <memory>
#include <utility>

#include "app/account/account_request.hpp"
#include "app/account/account_sign_in.hpp"
#include "app/records/account_records.hpp"
#include "core/json/parse.hpp"

namespace zuvo::app::account {
namespace {

// The records' own writers fix the form; the interface receives it as a value.
nlohmann::json as_value(const std::string& text) {
    auto value = json::parse(text);
    return value ? std::move(*value) : nlohmann::json();
}

}  // namespace

dispatch::CommandResult account_status(dispatch::CommandInvocation& invocation) {
    auto host = invocation.state<AccountHost>("host");
    if (!host) {
        return std::unexpected(std::move(host.error()));
    }
    if (!(*host)->origin) {
        return nlohmann::json(nullptr);
    }
    return nlohmann::json((*host)->origin->host());
}

boost::asio::awaitable<dispatch::CommandResult> account_login(dispatch::CommandInvocation invocation) {
    auto host = invocation.state<AccountHost>("host");
    if (!host) {
        co_return std::unexpected(std::move(host.error()));
    }
    auto identity = invocation.state<identity::IdentityHost>("identity");
    if (!identity) {
        co_return std::unexpected(std::move(identity.error()));
    }
    auto email = invocation.argument<std::string>("email");
    if (!email) {
        co_return std::unexpected(std::move(email.error()));
    }
    auto password = invocation.argument<std::string>("password");
    if (!password) {
        co_return std::unexpected(std::move(password.error()));
    }
    nlohmann::json form{{"email", std::move(*email)}, {"password", std::move(*password)}};
    SecretBytes body = account_request_body(form);
    wipe_string(form["password"].get_ref<std::string&>());

    auto sending = account_send_for_session<records::Session>(
        **host, "POST", "/v1/auth/login", std::move(body), std::nullopt, &records::read_session);
    auto session = co_await std::move(sending);
    if (!session) {
        if (session.error() == email_not_verified_code) {
            co_return as_value(records::encode_login(records::Unverified{}));
        }
        co_return std::unexpected(account_error_message(session.error()));
    }
    const dispatch::CommandRuntime& runtime = invocation.runtime();
    auto finishing =
        finish_account_sign_in(**host, std::move(*identity), runtime.blocking, std::move(*session));
    auto signed_in = co_await std::move(finishing);
    if (!signed_in) {
        co_return std::unexpected(std::move(signed_in.error()));
    }
    co_return as_value(records::encode_login(std::move(*signed_in)));
}

boost::asio::awaitable<dispatch::CommandResult> account_logout(dispatch::CommandInvocation invocation) {
    auto host = invocation.state<AccountHost>("host");
    if (!host) {
        co_return std::unexpected(std::move(host.error()));
    }
    const dispatch::CommandRuntime& runtime = invocation.runtime();
    auto reading = account_session_token(**host, runtime.blocking);
    auto token = co_await std::move(reading);
    if (!token) {
        co_return std::unexpected(std::move(token.error()));
    }
    if (*token) {
        auto sending = account_send(**host, "POST", "/v1/auth/logout", std::nullopt, std::move(**token));
        (void)co_await std::move(sending);
    }
    auto forgetting = forget_account_session(**host, runtime.blocking);
    auto forgotten = co_await std::move(forgetting);
    if (!forgotten) {
        co_return std::unexpected(std::move(forgotten.error()));
    }
    co_return nlohmann::json(nullptr);
}

boost::asio::awaitable<dispatch::CommandResult> account_me(dispatch::CommandInvocation invocation) {
    auto host = invocation.state<AccountHost>("host");
    if (!host) {
        co_return std::unexpected(std::move(host.error()));
    }
    if (!(*host)->origin) {
        co_return nlohmann::json(nullptr);
    }
    const dispatch::CommandRuntime& runtime = invocation.runtime();
    auto reading = account_session_token(**host, runtime.blocking);
    auto token = co_await std::move(reading);
    if (!token) {
        co_return std::unexpected(std::move(token.error()));
    }
    if (!*token) {
        co_return nlohmann::json(nullptr);
    }
    token->reset();
    auto asking = account_signed_in_me(**host, runtime.blocking);
    auto signed_in = co_await std::move(asking);
    if (!signed_in) {
        if (signed_in.error() == sign_in_again_text) {
            co_return nlohmann::json(nullptr);
        }
        co_return std::unexpected(std::move(signed_in.error()));
    }
    co_return as_value(records::encode_signed(*signed_in));
}

boost::asio::awaitable<dispatch::CommandResult> enterprise_login_gate(
    dispatch::CommandInvocation invocation) {
    auto relay_url = invocation.argument<std::string>("relayUrl");
    if (!relay_url) {
        co_return std::unexpected(std::move(relay_url.error()));
    }
    co_return as_value(records::encode_enterprise_login_gate(false));
}

}  // namespace zuvo::app::account
