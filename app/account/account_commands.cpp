/*
 * Answers the app's account commands, in most cases by calling the account service and turning its
 * record into JSON. A handler typically takes its host and arguments from the invocation, stops at
 * the first one missing, builds a body or path, and awaits a request. Requests without a session
 * fail with a code that account_error_message turns into text; the signed-in helpers already give
 * text, which is passed on as it is. Login, verify and accept end in finish_account_sign_in. The
 * handlers' coroutine frames hold the host by shared_ptr, because the sending calls get a plain
 * reference to it.
 */
#include "app/account/account_commands.hpp"

#include <memory>
#include <utility>

#include "app/account/account_request.hpp"
#include "app/account/account_sign_in.hpp"
#include "app/account/invitation_token.hpp"
#include "app/identity/account_keys.hpp"
#include "app/records/account_records.hpp"
#include "core/crypto/keys.hpp"
#include "core/expected_macros.hpp"
#include "core/json/written_json.hpp"
#include "core/text/white_space.hpp"
#include "core/url/form_urlencoded.hpp"
#include "platform/system_random_source.hpp"

namespace zuvo::app::account {
namespace {

// A key pair for one request, from the system's random source; the device keeps no copy.
std::expected<crypto::KeyPairTexts, std::string> new_account_keys() {
    platform::SystemRandomSource random;
    return identity::generate_account_keys(random);
}

// The form with the key pair after it; the form's texts (a password among them) are wiped.
std::expected<SecretBytes, std::string> key_request_body(nlohmann::json form,
                                                         const crypto::KeyPairTexts& keys) {
    // The wipe has to follow the encoding, which still reads the form. The result is kept in a
    // local so that the texts are wiped when encoding fails as well.
    auto body = records::encode_account_key_request(form, keys.public_key_text, keys.secret_key_text);
    wipe_json_texts(form);
    return body;
}

// The body of a request that makes an account: `form` with the "password" and "displayName"
// arguments added, and a new key pair.
std::expected<SecretBytes, std::string> new_account_body(const dispatch::CommandInvocation& invocation,
                                                         nlohmann::json form) {
    // Both arguments are read before a key pair is made, so a missing one ends the command without
    // using the random source.
    ZUVO_ASSIGN_OR_RETURN(auto password, invocation.argument<std::string>("password"));
    ZUVO_ASSIGN_OR_RETURN(auto display_name, invocation.argument<std::string>("displayName"));
    ZUVO_ASSIGN_OR_RETURN(const crypto::KeyPairTexts keys, new_account_keys());
    form["display_name"] = std::move(display_name);
    form["password"] = std::move(password);
    // The form is moved, not copied, so that the wipe in key_request_body works on this JSON value
    // and no second one with the password stays behind.
    return key_request_body(std::move(form), keys);
}

// Finishes a sign-in answer into the signed-in view, or the person's text.
boost::asio::awaitable<dispatch::CommandResult> answer_signed_in(
    const dispatch::CommandInvocation& invocation, std::shared_ptr<AccountHost> host,
    std::shared_ptr<identity::IdentityHost> identity, records::Session session) {
    // An asio awaitable does not start until it is awaited, so the invocation and the host behind
    // these references must outlive the await. The caller's frame holds the invocation, and this
    // frame's shared_ptr holds the host.
    auto finishing =
        finish_account_sign_in(*host, std::move(identity), invocation.runtime().blocking, std::move(session));
    auto signed_in = co_await std::move(finishing);
    if (!signed_in) {
        // This error is already a text for the person, unlike the codes from the sending calls, so
        // it does not go through account_error_message.
        co_return std::unexpected(std::move(signed_in.error()));
    }
    co_return json::WrittenJson(records::encode_signed(*signed_in));
}

// Posts a request that a session answers, and signs in with the session.
boost::asio::awaitable<dispatch::CommandResult> sign_in_by_request(
    const dispatch::CommandInvocation& invocation, std::shared_ptr<AccountHost> host,
    std::shared_ptr<identity::IdentityHost> identity, std::string path, SecretBytes body) {
    // read_session decodes the answer, so a successful send yields a Session rather than raw
    // bytes.
    auto sending = account_send_for_session<records::Session>(*host, "POST", std::move(path), std::move(body),
                                                              std::nullopt, &records::read_session);
    auto session = co_await std::move(sending);
    if (!session) {
        co_return std::unexpected(account_error_message(session.error()));
    }
    // The session is handed on by move; after this line the local one must not be read.
    auto answering = answer_signed_in(invocation, std::move(host), std::move(identity), std::move(*session));
    co_return co_await std::move(answering);
}

// A request without a session whose answer carries no record: null, or the code's text.
boost::asio::awaitable<dispatch::CommandResult> answer_anonymous(std::shared_ptr<AccountHost> host,
                                                                 std::string path, nlohmann::json body) {
    // The last argument is the session token, and nullopt sends the request without one.
    auto sending =
        account_send(*host, "POST", std::move(path), account_request_body(std::move(body)), std::nullopt);
    auto sent = co_await std::move(sending);
    if (!sent) {
        co_return std::unexpected(account_error_message(sent.error()));
    }
    co_return nlohmann::json(nullptr);
}

// A request that names only the "email" argument's mail address, made without a session.
boost::asio::awaitable<dispatch::CommandResult> answer_mail_address_request(
    dispatch::CommandInvocation invocation, std::string path) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto email, invocation.argument<std::string>("email"));
    // With nlohmann's list syntax a list of pairs that start with a string becomes an object, here
    // {"email": "..."}. A single pair of braces would make a two-element array instead.
    auto answering = answer_anonymous(std::move(host), std::move(path), {{"email", std::move(email)}});
    co_return co_await std::move(answering);
}

// A request as the signed-in account, its answer decoded by `read`.
template <class Record>
boost::asio::awaitable<std::expected<Record, std::string>> signed_in_request(
    const dispatch::CommandInvocation& invocation, std::shared_ptr<AccountHost> host, std::string method,
    std::string path, std::optional<nlohmann::json> body, AnswerReader<Record> read) {
    // Without a body, as for the GET requests, this stays nullopt, so that no body is passed on
    // instead of a JSON null.
    std::optional<SecretBytes> bytes;
    if (body) {
        bytes = account_request_body(std::move(*body));
    }
    auto sending = account_send_signed_in_reading<Record>(
        *host, invocation.runtime().blocking, std::move(method), std::move(path), std::move(bytes), read);
    // The error comes back as a finished text, so the callers return it without looking up a code.
    co_return co_await std::move(sending);
}

}  // namespace

// Answers from the configured origin alone, without a request: its host name, or null when no
// origin is set. It needs no await and so is a plain function.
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

// Differs from the other sign-ins in that its answer has two successful shapes, signed in and not
// yet verified, both written by encode_login. That is why it does not go through
// sign_in_by_request, which would turn the second into an error.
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
    // The email and password are moved into the form and the form into the request body, so the
    // locals are spent after this.
    nlohmann::json form{{"email", std::move(*email)}, {"password", std::move(*password)}};
    SecretBytes body = account_request_body(std::move(form));

    auto sending = account_send_for_session<records::Session>(
        **host, "POST", "/v1/auth/login", std::move(body), std::nullopt, &records::read_session);
    auto session = co_await std::move(sending);
    if (!session) {
        // The code has to be compared before account_error_message turns it into text. An
        // unverified address is returned as a successful result, so the caller can tell it from a
        // failed login.
        if (session.error() == email_not_verified_code) {
            co_return json::WrittenJson(records::encode_login(records::Unverified{}));
        }
        co_return std::unexpected(account_error_message(session.error()));
    }
    const dispatch::CommandRuntime& runtime = invocation.runtime();
    // Signing in is complete only when this succeeds too; a session from the service followed by a
    // failure here still gives the caller an error.
    auto finishing =
        finish_account_sign_in(**host, std::move(*identity), runtime.blocking, std::move(*session));
    auto signed_in = co_await std::move(finishing);
    if (!signed_in) {
        co_return std::unexpected(std::move(signed_in.error()));
    }
    co_return json::WrittenJson(records::encode_login(std::move(*signed_in)));
}

// Tells the service first, while the token can still be read, and forgets the session on this
// device afterwards. A repeated logout also ends in null, as a missing token just skips the
// request.
boost::asio::awaitable<dispatch::CommandResult> account_logout(dispatch::CommandInvocation invocation) {
    auto host = invocation.state<AccountHost>("host");
    if (!host) {
        co_return std::unexpected(std::move(host.error()));
    }
    const dispatch::CommandRuntime& runtime = invocation.runtime();
    auto reading = account_session_token(**host, runtime.blocking);
    auto token = co_await std::move(reading);
    // A failed read ends the command before anything is forgotten; having no token is not a
    // failure and is handled below.
    if (!token) {
        co_return std::unexpected(std::move(token.error()));
    }
    // The outer expected says whether reading worked, and the optional inside says whether there
    // is a session at all.
    if (*token) {
        // The answer is dropped on purpose: when the service cannot be reached or refuses, the
        // session still has to be forgotten here.
        auto sending = account_send(**host, "POST", "/v1/auth/logout", std::nullopt, std::move(**token));
        (void)co_await std::move(sending);
    }
    // This runs with or without a token, and its failure is the one the caller sees, since the
    // session may then still be stored.
    auto forgetting = forget_account_session(**host, runtime.blocking);
    auto forgotten = co_await std::move(forgetting);
    if (!forgotten) {
        co_return std::unexpected(std::move(forgotten.error()));
    }
    co_return nlohmann::json(nullptr);
}

// Gives the signed-in view, or null for the ordinary signed-out cases: no origin, no stored token,
// or a session that the service no longer takes. Null is thus not an error, and real failures keep
// their text.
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
    // Checked before the request, so that a device without a session gets null without asking the
    // service.
    if (!*token) {
        co_return nlohmann::json(nullptr);
    }
    // The token was needed only to learn that there is one. Clearing it keeps it out of this frame
    // during the request, which is not given a token from here.
    token->reset();
    auto asking = account_signed_in_me(**host, runtime.blocking);
    auto signed_in = co_await std::move(asking);
    if (!signed_in) {
        // This one text means signed out and becomes null; other errors, such as a failed request,
        // must stay errors or they would look like a logout. The comparison relies on the helper
        // returning exactly this constant.
        if (signed_in.error() == sign_in_again_text) {
            co_return nlohmann::json(nullptr);
        }
        co_return std::unexpected(std::move(signed_in.error()));
    }
    co_return json::WrittenJson(records::encode_signed(*signed_in));
}

// Registers an account but does not sign in: whatever JSON the service answers is read as NoRecord
// and the command gives null. A session comes later, through account_verify or account_login.
boost::asio::awaitable<dispatch::CommandResult> account_register(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto email, invocation.argument<std::string>("email"));
    // The body is finished here, with the password, display name and new public and secret key
    // texts beside the email, so it is sent as SecretBytes.
    ZUVO_CO_ASSIGN_OR_RETURN(SecretBytes body, new_account_body(invocation, {{"email", std::move(email)}}));
    auto sending = account_send_for_session<NoRecord>(*host, "POST", "/v1/accounts/register", std::move(body),
                                                      std::nullopt, &read_any_json_answer);
    auto sent = co_await std::move(sending);
    if (!sent) {
        co_return std::unexpected(account_error_message(sent.error()));
    }
    co_return nlohmann::json(nullptr);
}

// Turns a mail proof and the password into a session, so a successful verification returns the
// same signed-in view as accepting an invitation.
boost::asio::awaitable<dispatch::CommandResult> account_verify(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto identity, invocation.state<identity::IdentityHost>("identity"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto proof, invocation.argument<records::MailProof>("proof"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto password, invocation.argument<std::string>("password"));
    // The middle argument names the field that carries the password; account_reset uses the same
    // helper with "new_password".
    SecretBytes body = account_request_body(records::mail_proof_body(proof, "password", std::move(password)));
    auto signing_in = sign_in_by_request(invocation, std::move(host), std::move(identity),
                                         "/v1/accounts/verify", std::move(body));
    co_return co_await std::move(signing_in);
}

boost::asio::awaitable<dispatch::CommandResult> account_resend(dispatch::CommandInvocation invocation) {
    // This function is not a coroutine and its parameter ends when it returns, before the
    // awaitable is run. The helper therefore takes the invocation by value and keeps it in its own
    // frame.
    return answer_mail_address_request(std::move(invocation), "/v1/accounts/verify/resend");
}

boost::asio::awaitable<dispatch::CommandResult> account_forgot(dispatch::CommandInvocation invocation) {
    // The invocation is moved into the helper's frame for the same reason as in account_resend;
    // only the path differs.
    return answer_mail_address_request(std::move(invocation), "/v1/auth/password/forgot");
}

// Sets a new password from a mail proof and returns null. No session comes back, so the person
// still has to log in.
boost::asio::awaitable<dispatch::CommandResult> account_reset(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto proof, invocation.argument<records::MailProof>("proof"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto new_password, invocation.argument<std::string>("newPassword"));
    auto answering =
        answer_anonymous(std::move(host), "/v1/auth/password/reset",
                         records::mail_proof_body(proof, "new_password", std::move(new_password)));
    co_return co_await std::move(answering);
}

boost::asio::awaitable<dispatch::CommandResult> account_change_password(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto current_password, invocation.argument<std::string>("currentPassword"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto new_password, invocation.argument<std::string>("newPassword"));
    nlohmann::json body{{"current_password", std::move(current_password)},
                        {"new_password", std::move(new_password)}};
    // This call takes the JSON body itself, whereas signed_in_request encodes its body to
    // SecretBytes first.
    auto sending = account_send_signed_in(*host, invocation.runtime().blocking, "POST",
                                          "/v1/auth/password/change", std::move(body));
    auto sent = co_await std::move(sending);
    // A failure is returned as it stands, because signed-in requests already report a text.
    ZUVO_CO_RETURN_IF_ERROR(sent);
    co_return nlohmann::json(nullptr);
}

// Reads an invitation by its token alone, without a session, so it also works for someone who has
// no account yet.
boost::asio::awaitable<dispatch::CommandResult> account_invitation(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto token, invocation.argument<std::string>("token"));
    // The token becomes part of the path, so it must pass this check before the request is built;
    // a refused one gives a code, which is turned into text without anything being sent.
    auto checked = invitation_token_in_path(token);
    if (!checked) {
        co_return std::unexpected(account_error_message(checked.error()));
    }
    auto sending = account_send_for_session<records::Invitation>(
        *host, "GET", "/v1/invitations/" + *checked, std::nullopt, std::nullopt, &records::read_invitation);
    auto invitation = co_await std::move(sending);
    if (!invitation) {
        co_return std::unexpected(account_error_message(invitation.error()));
    }
    co_return json::WrittenJson(records::encode_invitation(*invitation));
}

// Makes an account from an invitation and signs in at once, so unlike account_register it needs
// the identity host and has no separate verify step.
boost::asio::awaitable<dispatch::CommandResult> account_accept(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto identity, invocation.state<identity::IdentityHost>("identity"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto token, invocation.argument<std::string>("token"));
    // Here the token travels in the body, so white space around it is trimmed and the path check
    // is not needed. The std::string gives the JSON its own copy of the trimmed view.
    ZUVO_CO_ASSIGN_OR_RETURN(
        SecretBytes body,
        new_account_body(invocation, {{"token", std::string(text::trim_unicode_white_space(token))}}));
    auto signing_in = sign_in_by_request(invocation, std::move(host), std::move(identity),
                                         "/v1/invitations/accept", std::move(body));
    co_return co_await std::move(signing_in);
}

boost::asio::awaitable<dispatch::CommandResult> account_invitations(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    // Form encoding keeps reserved characters inside the value: a community "a&b" becomes
    // community=a%26b instead of starting a second parameter.
    std::string path = "/v1/invitations?" + url::form_urlencode_pairs({{"community", std::move(community)}});
    auto sending = signed_in_request<records::List>(invocation, std::move(host), "GET", std::move(path),
                                                    std::nullopt, &records::read_list);
    auto answered = co_await std::move(sending);
    ZUVO_CO_ASSIGN_OR_RETURN(const records::List list, std::move(answered));
    // Only the invitations of the decoded list are passed on to the caller.
    co_return json::WrittenJson(records::encode_invitations(list.invitations));
}

// Sends an invitation as the signed-in account and returns the service's status as a bare JSON
// string, not as an encoded record.
boost::asio::awaitable<dispatch::CommandResult> account_invite(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto email, invocation.argument<std::string>("email"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto role, invocation.argument<std::string>("role"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    nlohmann::json body{
        {"community", std::move(community)}, {"email", std::move(email)}, {"role", std::move(role)}};
    auto sending = signed_in_request<records::Outcome>(invocation, std::move(host), "POST", "/v1/invitations",
                                                       std::move(body), &records::read_outcome);
    auto answered = co_await std::move(sending);
    ZUVO_CO_ASSIGN_OR_RETURN(records::Outcome outcome, std::move(answered));
    co_return nlohmann::json(std::move(outcome.status));
}

boost::asio::awaitable<dispatch::CommandResult> account_revoke_invitation(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    // As with the token in account_invitation, the id goes into the path, so it is checked first
    // and a refusal sends nothing.
    auto checked = invitation_id_in_path(id);
    if (!checked) {
        co_return std::unexpected(account_error_message(checked.error()));
    }
    // A DELETE without a body; success carries no record, so the command answers null.
    auto sending = account_send_signed_in(*host, invocation.runtime().blocking, "DELETE",
                                          "/v1/invitations/" + *checked, std::nullopt);
    auto sent = co_await std::move(sending);
    ZUVO_CO_RETURN_IF_ERROR(sent);
    co_return nlohmann::json(nullptr);
}

boost::asio::awaitable<dispatch::CommandResult> account_slug_available(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto slug, invocation.argument<std::string>("slug"));
    std::string path =
        "/v1/communities/slug-available?" + url::form_urlencode_pairs({{"slug", std::move(slug)}});
    // Although this only asks a question, it goes out as the signed-in account, so it fails with a
    // text when there is no usable session.
    auto sending = signed_in_request<records::SlugCheck>(invocation, std::move(host), "GET", std::move(path),
                                                         std::nullopt, &records::read_slug_check);
    auto answered = co_await std::move(sending);
    ZUVO_CO_ASSIGN_OR_RETURN(const records::SlugCheck check, std::move(answered));
    co_return json::WrittenJson(records::encode_slug_check(check));
}

boost::asio::awaitable<dispatch::CommandResult> account_create_community(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AccountHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto name, invocation.argument<std::string>("name"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto slug, invocation.argument<std::string>("slug"));
    // Name and slug go out as given. An earlier account_slug_available answer is not consulted, so
    // the service's reply to this request is what counts.
    nlohmann::json body{{"name", std::move(name)}, {"slug", std::move(slug)}};
    auto sending = signed_in_request<records::Reply>(invocation, std::move(host), "POST", "/v1/communities",
                                                     std::move(body), &records::read_reply);
    auto answered = co_await std::move(sending);
    ZUVO_CO_ASSIGN_OR_RETURN(const records::Reply reply, std::move(answered));
    // The reply is narrowed to its community before it is encoded.
    co_return json::WrittenJson(records::encode_created(reply.community));
}

boost::asio::awaitable<dispatch::CommandResult> enterprise_login_gate(
    dispatch::CommandInvocation invocation) {
    // The URL is read only so that a missing argument is an error; its value does not affect the
    // answer, which is false for each relay, and no request is made.
    auto relay_url = invocation.argument<std::string>("relayUrl");
    if (!relay_url) {
        co_return std::unexpected(std::move(relay_url.error()));
    }
    co_return json::WrittenJson(records::encode_enterprise_login_gate(false));
}

}  // namespace zuvo::app::account
