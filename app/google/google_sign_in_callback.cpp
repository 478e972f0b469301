/*
 * Handles one browser request to the loopback address and turns it into a page and, when it
 * decides the sign-in, an outcome. Requests that don't belong to this sign-in are turned away
 * without using up the link. The first that does claims the link, and then either reports Google's
 * refusal or exchanges the code, checks the grant and asks for the email address. The account is
 * then stored on this host, or its refresh token is sealed for the agent when the context carries
 * a seal request.
 */
#include "app/google/google_sign_in_callback.hpp"

#include <algorithm>
#include <array>

#include "app/dispatch/blocking_work.hpp"
#include "app/google/google_accounts.hpp"
#include "app/google/google_callback.hpp"
#include "app/google/google_seal.hpp"
#include "app/google/google_token_request.hpp"
#include "app/google/google_user_information.hpp"
#include "core/expected_macros.hpp"
#include "core/url/form_urlencoded.hpp"
#include "platform/clock.hpp"

namespace zuvo::app::google {
namespace {

bool is_scope_separator(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\f' ||
           character == '\r';
}

// Leaves the outcome empty, which keeps the sign-in open; only the end of the callback fills it
// in.
CallbackAnswer answer(std::uint16_t status, std::string_view message) {
    return CallbackAnswer{status, google_callback_page(message), std::nullopt};
}

// The code for tokens, with the six pairs of an authorization-code grant in their order.
boost::asio::awaitable<std::expected<records::Granted, std::string>> exchanged_code(
    const SignInContext& context, const SecretBytes& code) {
    // The verifier and the redirect address must be the ones behind the sign-in link, so both come
    // from the context and are not built again.
    std::string form = url::form_urlencode_pairs({{"grant_type", "authorization_code"},
                                                  {"code", code.view()},
                                                  {"code_verifier", context.verifier.view()},
                                                  {"redirect_uri", context.redirect_uri},
                                                  {"client_id", context.client.client_id},
                                                  {"client_secret", context.client.client_secret.view()}});
    auto requesting = google_token_request(*context.host, std::move(form));
    auto granted = co_await std::move(requesting);
    if (!granted) {
        // With an error code, Google answered and refused, and the text names that refusal.
        // Without one, the failure is reported as Google being out of reach.
        if (granted.error().code) {
            co_return std::unexpected(google_refused_text(*granted.error().code));
        }
        co_return std::unexpected(std::string(unreachable_text));
    }
    co_return std::move(*granted);
}

// Needs a refresh token in the grant, which `completed` has checked. The token is stored first,
// then the account record, then the access token is cached, and a failure stops the rest: no
// record is written when the token could not be stored.
boost::asio::awaitable<SignInOutcome> kept(const SignInContext& context, records::Granted granted,
                                           records::GoogleAccount account) {
    auto storing = dispatch::run_on_blocking_pool(context.blocking,
                                                  [tokens = context.host->tokens(), agent = context.agent,
                                                   refresh = std::move(*granted.refresh_token)] {
                                                      return tokens->store_refresh_token(agent, refresh);
                                                  });
    const auto stored = co_await std::move(storing);
    if (!stored || !*stored) {
        co_return std::unexpected(std::string(google_storage_text));
    }
    ZUVO_CO_RETURN_IF_ERROR(google_save_account(*context.host, context.agent, account));
    context.host->access_tokens().cache(context.agent, std::move(granted.access_token), granted.expires_in);
    co_return account;
}

// Relies on the seal request, the identity and the refresh token all being present. Nothing is
// stored or cached on this host: the refresh token leaves only inside the sealed text of the
// account, and the access token is dropped.
boost::asio::awaitable<SignInOutcome> sealed(const SignInContext& context, records::Granted granted,
                                             records::GoogleAccount account) {
    records::Credential credential{.agent = context.agent,
                                   .owner = context.owner,
                                   .zuvo = context.seal->zuvo,
                                   .id = context.seal->id,
                                   .refresh = std::move(*granted.refresh_token)};
    auto sealing = seal_google_credential(*context.identity, context.blocking, std::move(credential));
    ZUVO_CO_ASSIGN_OR_RETURN(account.sealed, co_await std::move(sealing));
    co_return account;
}

// The code exchanged, the grant checked, the account named, and the sign-in kept or sealed.
boost::asio::awaitable<SignInOutcome> completed(const SignInContext& context, const SecretBytes& code) {
    auto exchanging = exchanged_code(context, code);
    ZUVO_CO_ASSIGN_OR_RETURN(auto granted, co_await std::move(exchanging));
    // Both checks on the grant come before the email request and before anything is stored, so a
    // sign-in with a box left unticked leaves no account behind.
    if (!grants_every_scope(granted.scope)) {
        co_return std::unexpected(std::string(scopes_missing_text));
    }
    if (!granted.refresh_token) {
        co_return std::unexpected(std::string(no_lasting_access_text));
    }
    auto asking = google_signed_in_email(*context.host, granted.access_token);
    ZUVO_CO_ASSIGN_OR_RETURN(auto email, co_await std::move(asking));
    records::GoogleAccount account{.email = std::move(email),
                                   .owner = context.owner,
                                   .connected_at = platform::unix_now_seconds(),
                                   .broken = false,
                                   .sealed = std::nullopt};
    if (context.seal) {
        auto sealing = sealed(context, std::move(granted), std::move(account));
        co_return co_await std::move(sealing);
    }
    auto keeping = kept(context, std::move(granted), std::move(account));
    co_return co_await std::move(keeping);
}

std::string success_message(const SignInContext& context, const records::GoogleAccount& account) {
    // A sealed sign-in isn't connected yet when the page is shown, so the message speaks of
    // sending it.
    if (context.seal) {
        return account.email + " is signed in. Zuvo is sending it to the computer that runs " + context.name +
               ". You can close this page.";
    }
    return account.email + " is now connected to " + context.name + ". You can close this page.";
}

}  // namespace

// Order, repeats and extra scopes don't matter, but each required scope must appear as a whole
// word. Gmail and Drive without Calendar give false, and so does an empty text.
bool grants_every_scope(std::string_view granted) {
    std::array<bool, 3> found{};
    constexpr std::array<std::string_view, 3> required = {gmail_scope, drive_scope, calendar_scope};
    while (!granted.empty()) {
        std::size_t end = 0;
        while (end < granted.size() && !is_scope_separator(granted[end])) {
            ++end;
        }
        // Two separators in a row give an empty word, which matches none of the required scopes.
        for (std::size_t index = 0; index < required.size(); ++index) {
            found[index] = found[index] || granted.substr(0, end) == required[index];
        }
        // The last word has no separator after it, and removing more than is left would be
        // undefined. For a final word of 5 characters, min(6, 5) removes 5 and ends the loop.
        granted.remove_prefix(std::min(end + 1, granted.size()));
    }
    return found[0] && found[1] && found[2];
}

boost::asio::awaitable<CallbackAnswer> google_sign_in_callback(std::shared_ptr<SignInContext> context,
                                                               std::string method, std::string target) {
    if (method != "GET") {
        co_return answer(404, not_found_message);
    }
    const std::size_t question = target.find('?');
    const std::string_view whole(target);
    // A target of "/" has no query at all, while "/?" has an empty one; the parser is told the
    // difference.
    const std::optional<std::string_view> query =
        question == std::string::npos ? std::nullopt : std::optional(whole.substr(question + 1));
    CallbackResult result = parse_google_callback(whole.substr(0, question), query, context->state);
    // The views passed to the parser point into this string, so it can be wiped only after
    // parsing.
    wipe_string(target);
    if (std::holds_alternative<CallbackNotFound>(result)) {
        co_return answer(404, not_found_message);
    }
    if (std::holds_alternative<CallbackNotThisSignIn>(result)) {
        co_return answer(400, not_this_sign_in_message);
    }
    // The exchange sets the flag and returns its earlier value, so of two matching requests only
    // the first goes on. It comes after the state check, so stray requests can't use the link up.
    // It is never reset here: a refusal or a failed exchange also spends the link.
    if (context->used.exchange(true)) {
        co_return answer(410, link_used_message);
    }
    // A placeholder; both branches below replace it.
    SignInOutcome outcome = std::unexpected(std::string());
    if (auto* refused = std::get_if<CallbackRefused>(&result)) {
        outcome = std::unexpected(std::move(refused->message));
    } else {
        auto completing = completed(*context, std::get<CallbackCode>(result).code);
        outcome = co_await std::move(completing);
    }
    // The page is built from the outcome before the outcome is moved into the answer.
    CallbackAnswer answered =
        outcome ? answer(200, success_message(*context, *outcome))
                : answer(400, "Google was not connected. " + outcome.error() + " You can close this page.");
    // Set for failure as well as success, and its presence is what makes the connection end the
    // sign-in.
    answered.outcome = std::move(outcome);
    co_return answered;
}

}  // namespace zuvo::app::google
