#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/describe.hpp"
#include "core/secret.hpp"

// The records of the account service. It answers in snake_case, and the account commands hand
// the same records on to the interface under the same keys.
namespace zuvo::app::records {

// The service's failure code, inside `Body`.
struct Code {
    std::string code;

    static constexpr auto json_description = json::record("Code", json::field("code", &Code::code));
};

// Every answer outside 2xx: {"error":{"code":...}}.
struct Body {
    Code error;

    static constexpr auto json_description = json::record("Body", json::field("error", &Body::error));
};

struct Account {
    std::string id;
    std::string email;
    std::string display_name;
    std::string nostr_pubkey;

    friend bool operator==(const Account&, const Account&) = default;

    static constexpr auto json_description =
        json::record("Account", json::field("id", &Account::id), json::field("email", &Account::email),
                     json::field("display_name", &Account::display_name),
                     json::field("nostr_pubkey", &Account::nostr_pubkey));
};

// One community of the account. Its array form may end before `name`.
struct Community {
    std::string host;
    std::string role;
    std::string relay_url;
    std::optional<std::string> name;

    friend bool operator==(const Community&, const Community&) = default;

    static constexpr auto json_description =
        json::record("Community", json::field("host", &Community::host),
                     json::field("role", &Community::role), json::field("relay_url", &Community::relay_url),
                     json::field("name", &Community::name).defaulted().omitted_when_absent());
};

// The signed-in account: the answer of GET /v1/auth/me and the view inside a `Session`.
struct Signed {
    Account account;
    bool is_operator = false;
    std::vector<Community> communities;

    friend bool operator==(const Signed&, const Signed&) = default;

    static constexpr auto json_description = json::record("Signed", json::field("account", &Signed::account),
                                                          json::field("is_operator", &Signed::is_operator),
                                                          json::field("communities", &Signed::communities));
};

// The answer of a sign-in: the members of `Signed` at the top level, beside the account's secret
// key and the session's bearer token, both kept in wiping buffers. Read from an object only.
struct Session {
    Account account;
    bool is_operator = false;
    std::vector<Community> communities;
    std::optional<SecretBytes> secret_key;
    SecretBytes session_token;

    static constexpr auto json_description = json::record(
        "Session", json::field("account", &Session::account),
        json::field("is_operator", &Session::is_operator), json::field("communities", &Session::communities),
        json::field("secret_key", &Session::secret_key),
        json::field("session_token", &Session::session_token));

    [[nodiscard]] Signed signed_view() const { return {account, is_operator, communities}; }
};

struct Invitation {
    std::optional<std::string> id;
    std::string email;
    std::string community;
    std::string role;
    std::optional<std::string> status;
    std::optional<bool> account_exists;
    std::string expires_at;

    friend bool operator==(const Invitation&, const Invitation&) = default;

    static constexpr auto json_description =
        json::record("Invitation", json::field("id", &Invitation::id).omitted_when_absent(),
                     json::field("email", &Invitation::email),
                     json::field("community", &Invitation::community), json::field("role", &Invitation::role),
                     json::field("status", &Invitation::status).omitted_when_absent(),
                     json::field("account_exists", &Invitation::account_exists).omitted_when_absent(),
                     json::field("expires_at", &Invitation::expires_at));
};

// A community just created.
struct Created {
    std::string name;
    std::string host;
    std::string relay_url;

    friend bool operator==(const Created&, const Created&) = default;

    static constexpr auto json_description =
        json::record("Created", json::field("name", &Created::name), json::field("host", &Created::host),
                     json::field("relay_url", &Created::relay_url));
};

// The answer of POST /v1/invitations.
struct Outcome {
    std::string status;

    static constexpr auto json_description = json::record("Outcome", json::field("status", &Outcome::status));
};

// The answer of GET /v1/invitations.
struct List {
    std::vector<Invitation> invitations;

    static constexpr auto json_description =
        json::record("List", json::field("invitations", &List::invitations));
};

// The answer of POST /v1/communities.
struct Reply {
    Created community;

    static constexpr auto json_description =
        json::record("Reply", json::field("community", &Reply::community));
};

// The answer of the community address check; written with every key, null for none.
struct SlugCheck {
    bool available = false;
    std::optional<std::string> reason;
    std::optional<std::string> host;

    friend bool operator==(const SlugCheck&, const SlugCheck&) = default;

    static constexpr auto json_description =
        json::record("SlugCheck", json::field("available", &SlugCheck::available),
                     json::field("reason", &SlugCheck::reason), json::field("host", &SlugCheck::host));
};

// A proof that the service mailed: a link token, or the address with a typed code.
struct TokenProof {
    std::string token;

    static constexpr auto json_description = json::record("Token", json::field("token", &TokenProof::token));
};
struct CodeProof {
    std::string email;
    std::string code;

    static constexpr auto json_description =
        json::record("Code", json::field("email", &CodeProof::email), json::field("code", &CodeProof::code));
};
using MailProof = std::variant<TokenProof, CodeProof>;
constexpr auto json_description(json::Type<MailProof>) {
    return json::untagged<MailProof>("MailProof").only_objects();
}

// The answer of `account_login`, tagged by `status`.
struct Unverified {
    static constexpr auto json_description = json::record<Unverified>("Unverified");
};
using Login = std::variant<Signed, Unverified>;
constexpr auto json_description(json::Type<Login>) {
    return json::tagged<Login>("Login", "status", json::variant<Signed>("signed-in"),
                               json::variant<Unverified>("unverified"));
}

// Readers of whole answer texts: one JSON value with nothing but white space around it.
std::expected<Body, std::string> read_body(std::string_view text);
std::expected<Signed, std::string> read_signed(std::string_view text);
// A `Session` must be an object; a failure leaves no secret behind.
std::expected<Session, std::string> read_session(std::string_view text);
std::expected<Outcome, std::string> read_outcome(std::string_view text);
std::expected<List, std::string> read_list(std::string_view text);
std::expected<Reply, std::string> read_reply(std::string_view text);
std::expected<SlugCheck, std::string> read_slug_check(std::string_view text);
std::expected<Invitation, std::string> read_invitation(std::string_view text);
// The answer where no record is expected: the literal null.
std::expected<void, std::string> read_no_record(std::string_view text);

std::string encode_account(const Account& account);
std::string encode_community(const Community& community);
std::string encode_signed(const Signed& signed_in);
std::string encode_login(const Login& login);
std::string encode_invitation(const Invitation& invitation);
std::string encode_invitations(const std::vector<Invitation>& invitations);
std::string encode_created(const Created& created);
std::string encode_slug_check(const SlugCheck& check);
// {"status":"required"} or {"status":"notRequired"}.
std::string encode_enterprise_login_gate(bool required);

// The body that hands a new key pair to the service: the form's members in ascending order of
// their keys, then `nostr_pubkey`, then `secret_key`. The text holds the secret key, so it comes
// in a wiping buffer. A form that is not an object fails with the writer's refusal.
std::expected<SecretBytes, std::string> encode_account_key_request(const nlohmann::json& form,
                                                                   std::string_view public_key,
                                                                   const SecretBytes& secret_key);

// The body of a mailed proof: the token, or the address and the code, trimmed of Unicode white
// space, and the password unchanged under `password_key`.
nlohmann::json mail_proof_body(const MailProof& proof, std::string_view password_key, std::string password);

}  // namespace zuvo::app::records
