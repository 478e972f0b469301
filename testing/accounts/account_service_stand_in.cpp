/*
 * Plays the account service for tests: a TestRelay takes the HTTPS requests and hands each to
 * State::answer, which checks the headers, picks the route and works on accounts, sessions, mailed
 * proofs and invitations held in memory. Breaches of the wire format are noted in a list of
 * faults, apart from ordinary refusals such as a wrong password. Requests and the public methods
 * share one State and one mutex. State's other methods take no lock themselves and rely on their
 * caller holding it. A registered account must be verified with its mailed proof before it can log
 * in.
 */
#include "testing/accounts/account_service_stand_in.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/json/json.hpp"
#include "core/text/ascii_case.hpp"
#include "core/url/form_urlencoded.hpp"

namespace zuvo::testing {
namespace {

using Json = nlohmann::json;

// The body has the form {"error":{"code":"invalid_token"}}.
ScriptedReply error_reply(std::uint16_t status, std::string_view code) {
    return ScriptedReply::with_body(status, zuvo::json::dump(Json{{"error", {{"code", code}}}}));
}

ScriptedReply record_reply(const Json& record) {
    return ScriptedReply::with_body(200, zuvo::json::dump(record));
}

ScriptedReply empty_reply() {
    return ScriptedReply::with_body(200, "", "");
}

// Carries neither the password nor the secret key; open_session adds the key to its own answer.
Json account_record(const StandInAccount& account) {
    return {{"id", account.id},
            {"email", account.email},
            {"display_name", account.display_name},
            {"nostr_pubkey", account.public_key}};
}

Json signed_record(const StandInAccount& account) {
    // Starts as an array, so an account without communities is written as [] and not as null.
    Json communities = Json::array();
    for (const Json& community : account.communities) {
        communities.push_back(community);
    }
    return {{"account", account_record(account)},
            {"is_operator", account.is_operator},
            {"communities", std::move(communities)},
            // The service may add members of its own; the client skips them.
            {"plan", "standard"}};
}

// The one value of `name` in a query of a single pair, or none.
std::optional<std::string> single_query_value(std::string_view query, std::string_view name) {
    const std::string prefix = std::string(name) + "=";
    // Looks for '&' before decoding, so "slug=a&x=1" gives none while an escaped %26 stays part of
    // the value.
    if (!query.starts_with(prefix) || query.find('&') != std::string_view::npos) {
        return std::nullopt;
    }
    return url::form_urldecode(query.substr(prefix.size()));
}

// Takes 3 to 40 characters of a-z, 0-9 and '-': "my-team1" passes, "ab" is too short and "Team"
// fails for its capital.
bool is_valid_slug(const std::string& slug) {
    return slug.size() >= 3 && slug.size() <= 40 && std::ranges::all_of(slug, [](char character) {
               return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') ||
                      character == '-';
           });
}

// An invitation leaves "pending" at most once, for "accepted" or "revoked", and both changes check
// for "pending" first. The id names it to signed-in users, the token is the secret of its link.
struct StandInInvitation {
    std::string id;
    std::string token;
    std::string email;
    std::string community;
    std::string role;
    std::string status = "pending";
};

}  // namespace

// Everything here is guarded by the mutex. Pointers into accounts and invitations, as the find
// methods give them, hold only until the vector grows, so they must not outlive the lock or a
// push_back.
struct AccountServiceStandIn::State {
    mutable std::mutex mutex;
    std::vector<StandInAccount> accounts;
    // Token to the account's email.
    std::map<std::string, std::string> sessions;
    // Only grows: a token stays listed after its session has ended.
    std::vector<std::string> issued;
    std::vector<std::string> faults;
    // The address to its proof not yet used: of the address, and of a password reset.
    std::map<std::string, MailedProof> proofs;
    std::map<std::string, MailedProof> reset_proofs;
    std::vector<StandInInvitation> invitations;
    // The counters are raised before use, so the first number is 1. Sessions and accounts brought
    // in from an earlier run raise theirs; proofs and invitations count from the start again.
    std::size_t next_session = 0;
    std::size_t next_proof = 0;
    std::size_t next_account = 0;
    std::size_t next_invitation = 0;
    std::function<void(const std::string&, const MailedProof&, std::string_view)> mail_listener;

    // Notes what breaks the wire rules; nothing when the request keeps them.
    void check_framing(const RecordedRequest& request, bool has_body) {
        for (const HttpHeader& header : request.headers) {
            // These three pass with any value. A header that is not named in this loop, User-Agent
            // for example, counts as a fault.
            const bool framing = zuvo::text::equals_ignoring_ascii_case(header.name, "host") ||
                                 zuvo::text::equals_ignoring_ascii_case(header.name, "accept") ||
                                 zuvo::text::equals_ignoring_ascii_case(header.name, "content-length");
            if (framing) {
                continue;
            }
            if (zuvo::text::equals_ignoring_ascii_case(header.name, "content-type")) {
                // The value must match exactly, so "application/json; charset=utf-8" is a fault,
                // and so is the header on a request without a body.
                if (!has_body || header.value != "application/json") {
                    faults.push_back(request.target + ": Content-Type " + header.value);
                }
                continue;
            }
            if (zuvo::text::equals_ignoring_ascii_case(header.name, "authorization")) {
                // Checks only the form, with the scheme in this exact case; whether the token
                // belongs to a session is decided by the route.
                if (!header.value.starts_with("Bearer ")) {
                    faults.push_back(request.target + ": Authorization is not a Bearer token");
                }
                continue;
            }
            faults.push_back(request.target + ": unexpected header " + header.name);
        }
        if (has_body && !request.header("content-type")) {
            faults.push_back(request.target + ": a body without Content-Type");
        }
    }

    // The body as an object, when its bytes are exactly the compact, key-ordered form.
    std::optional<Json> read_body(const RecordedRequest& request) {
        auto value = zuvo::json::parse(request.body);
        // Writes the parsed value again and compares bytes. This catches spaces, repeated keys and
        // wrong order at once: {"password":"p","email":"e"} fails because email sorts first.
        if (!value || !value->is_object() || zuvo::json::dump(*value) != request.body) {
            faults.push_back(request.target + ": body is not compact JSON in key order: " + request.body);
            return std::nullopt;
        }
        return std::move(*value);
    }

    // A key request: the form's members in key order, then the key pair, last.
    std::optional<Json> read_key_request(const RecordedRequest& request) {
        auto value = zuvo::json::parse(request.body);
        // Indexing a missing member of a non-const value adds it as null, which fails the string
        // test and ends in the refusal below.
        if (!value || !value->is_object() || !(*value)["nostr_pubkey"].is_string() ||
            !(*value)["secret_key"].is_string()) {
            faults.push_back(request.target + ": not a key request: " + request.body);
            return std::nullopt;
        }
        // Rebuilds the expected bytes from the sorted form without the key pair. For a
        // registration that is display_name, email, password, then nostr_pubkey, secret_key. Full
        // key order would put nostr_pubkey before password, so read_body would refuse such a
        // request.
        Json form = *value;
        form.erase("nostr_pubkey");
        form.erase("secret_key");
        std::string expected = zuvo::json::dump(form);
        // Takes off the closing brace so the pair can be appended. A form without members leaves
        // just "{", which is why the comma is conditional.
        expected.pop_back();
        expected += std::string(form.empty() ? "" : ",") +
                    "\"nostr_pubkey\":" + zuvo::json::dump((*value)["nostr_pubkey"]) +
                    ",\"secret_key\":" + zuvo::json::dump((*value)["secret_key"]) + "}";
        if (expected != request.body) {
            faults.push_back(request.target + ": key request out of order: " + request.body);
            return std::nullopt;
        }
        return std::move(*value);
    }

    // Compares addresses exactly, including case, and gives the first match.
    StandInAccount* find_account(const std::string& email) {
        for (StandInAccount& account : accounts) {
            if (account.email == email) {
                return &account;
            }
        }
        return nullptr;
    }

    // Verification and reset proofs draw on one counter, so no two tokens of a run are equal.
    MailedProof new_proof(std::string_view purpose, const std::string& email) {
        ++next_proof;
        // The code has six digits, from 100000 to 999999. The first proof of a run, when for an
        // address, has the token "verify-1-link" and the code 107919; the second proof's code is
        // 115838.
        MailedProof proof{std::string(purpose) + "-" + std::to_string(next_proof) + "-link",
                          std::to_string(100000 + next_proof * 7919 % 900000)};
        // The listener hears of the proof before the caller has stored it under the address.
        if (mail_listener) {
            mail_listener(email, proof, purpose);
        }
        return proof;
    }

    // Replaces an earlier proof of the address, whose link and code then no longer work.
    void mail_proof(const std::string& email) { proofs[email] = new_proof("verify", email); }

    // The address whose proof the body gives by its token, or by the address and its code.
    static std::optional<std::string> proven_address(const Json& body,
                                                     const std::map<std::string, MailedProof>& mailed) {
        // The token is enough alone, while the code counts only together with its address. The
        // caller chooses the map, so a reset proof cannot verify an address, nor the other way
        // round.
        for (const auto& [email, proof] : mailed) {
            const bool by_token = body.contains("token") && body["token"] == proof.token;
            const bool by_code = body.contains("code") && body["code"] == proof.code &&
                                 body.contains("email") && body["email"] == email;
            if (by_token || by_code) {
                return email;
            }
        }
        return std::nullopt;
    }

    ScriptedReply forgot_password(const RecordedRequest& request) {
        const auto body = read_body(request);
        if (!body || body->size() != 1 || !(*body)["email"].is_string()) {
            return error_reply(400, "invalid_request");
        }
        const std::string email = (*body)["email"].get<std::string>();
        // Mails a proof only for a known address, but the answer below is the same in both cases.
        // A new proof replaces the earlier one.
        if (find_account(email) != nullptr) {
            reset_proofs[email] = new_proof("reset", email);
        }
        return empty_reply();
    }

    ScriptedReply reset_password(const RecordedRequest& request) {
        // Left non-const so that a missing new_password reads as null and is refused.
        auto body = read_body(request);
        if (!body || !(*body)["new_password"].is_string()) {
            return error_reply(400, "invalid_request");
        }
        const auto email = proven_address(*body, reset_proofs);
        StandInAccount* account = email ? find_account(*email) : nullptr;
        if (account == nullptr) {
            return error_reply(400, "invalid_token");
        }
        const std::string password = (*body)["new_password"].get<std::string>();
        // Checked after the proof but before anything changes, so the same proof can be used again
        // with a longer password. The length is in bytes: 9 are refused, 10 pass.
        if (password.size() < 10) {
            return error_reply(400, "weak_password");
        }
        account->password = password;
        // Makes the proof good for one reset. Sessions already open are left as they are.
        reset_proofs.erase(*email);
        return empty_reply();
    }

    ScriptedReply change_password(const RecordedRequest& request, StandInAccount& account) {
        auto body = read_body(request);
        if (!body || body->size() != 2 || !(*body)["current_password"].is_string() ||
            !(*body)["new_password"].is_string()) {
            return error_reply(400, "invalid_request");
        }
        // The current password is tested before the length of the new one, so a wrong one is
        // answered with 403 even if the new one is too short.
        if ((*body)["current_password"] != account.password) {
            return error_reply(403, "invalid_credentials");
        }
        const std::string password = (*body)["new_password"].get<std::string>();
        if (password.size() < 10) {
            return error_reply(400, "weak_password");
        }
        account.password = password;
        return empty_reply();
    }

    // A new session of the account, answered as the service's `Session`.
    ScriptedReply open_session(const StandInAccount& account) {
        // The first token is "session-1-a1b2c3". reopen_session reads the number back from this
        // form, so the two must change together.
        const std::string token = "session-" + std::to_string(++next_session) + "-a1b2c3";
        sessions[token] = account.email;
        issued.push_back(token);
        Json answer = signed_record(account);
        // A set answered_secret_key stands in for the account's own key, which lets a test answer
        // with another key than the one stored. Without a key the member is left out.
        const auto secret_key = account.answered_secret_key.value_or(account.secret_key);
        if (secret_key) {
            answer["secret_key"] = *secret_key;
        }
        answer["session_token"] = token;
        return record_reply(answer);
    }

    // Creates an unverified account and mails its proof, but opens no session; that comes with
    // verify. All checks precede the counter, so a refused registration uses up no number.
    ScriptedReply register_account(const RecordedRequest& request) {
        const auto body = read_key_request(request);
        if (!body) {
            return error_reply(400, "invalid_request");
        }
        for (const char* key : {"display_name", "email", "password"}) {
            if (!(*body)[key].is_string()) {
                faults.push_back(request.target + ": no " + key);
                return error_reply(400, "invalid_request");
            }
        }
        const std::string email = (*body)["email"].get<std::string>();
        const std::string password = (*body)["password"].get<std::string>();
        // An '@' anywhere in the text is all that makes an address valid here.
        if (email.find('@') == std::string::npos) {
            return error_reply(400, "invalid_email");
        }
        if (password.size() < 10) {
            return error_reply(400, "weak_password");
        }
        if (find_account(email) != nullptr) {
            return error_reply(409, "account_exists");
        }
        StandInAccount account;
        account.id = "acct-new-" + std::to_string(++next_account);
        account.email = email;
        account.password = password;
        account.display_name = (*body)["display_name"].get<std::string>();
        account.public_key = (*body)["nostr_pubkey"].get<std::string>();
        account.secret_key = (*body)["secret_key"].get<std::string>();
        account.verified = false;
        accounts.push_back(std::move(account));
        // Uses the separate copy of the address, as the account has been moved into the vector.
        mail_proof(email);
        return ScriptedReply::with_body(201, "", "");
    }

    ScriptedReply verify(const RecordedRequest& request) {
        const auto body = read_body(request);
        if (!body || !(*body)["password"].is_string()) {
            return error_reply(400, "invalid_request");
        }
        // Looks the proof up without using it, so a wrong password below leaves it valid for
        // another try.
        const auto email = proven_address(*body, proofs);
        if (!email) {
            return error_reply(400, "invalid_token");
        }
        StandInAccount* account = find_account(*email);
        if (account == nullptr || (*body)["password"] != account->password) {
            return error_reply(401, "invalid_credentials");
        }
        account->verified = true;
        // The proof works once. Verifying also signs the account in, with the same answer as a
        // login.
        proofs.erase(*email);
        return open_session(*account);
    }

    // Unknown addresses are answered alike, so the service tells nobody who has an account.
    ScriptedReply resend(const RecordedRequest& request) {
        const auto body = read_body(request);
        if (!body || body->size() != 1 || !(*body)["email"].is_string()) {
            return error_reply(400, "invalid_request");
        }
        const StandInAccount* account = find_account((*body)["email"].get<std::string>());
        // A verified account gets no mail, but the same empty answer as everyone else.
        if (account != nullptr && !account->verified) {
            mail_proof(account->email);
        }
        return empty_reply();
    }

    // Leaves out the link token, so a list of invitations does not give it away. Whether the
    // account exists is looked up at each call and can change between two answers. The expiry is a
    // fixed text that nothing here compares with the time.
    Json invitation_record(const StandInInvitation& invitation) {
        return {{"id", invitation.id},
                {"email", invitation.email},
                {"community", invitation.community},
                {"role", invitation.role},
                {"status", invitation.status},
                {"account_exists", find_account(invitation.email) != nullptr},
                {"expires_at", "2030-01-01T00:00:00Z"}};
    }

    // Matches either name of an invitation; the callers compare again to accept only the one they
    // mean.
    StandInInvitation* find_invitation(std::string_view id_or_token) {
        for (StandInInvitation& invitation : invitations) {
            if (invitation.id == id_or_token || invitation.token == id_or_token) {
                return &invitation;
            }
        }
        return nullptr;
    }

    ScriptedReply look_up_invitation(std::string_view token) {
        const StandInInvitation* invitation = find_invitation(token);
        // Refuses an id such as "inv-1" here: only the token "invite-1-link" opens the record.
        // Accepted and revoked invitations are still found, and their status shows it.
        if (invitation == nullptr || invitation->token != token) {
            return error_reply(404, "not_found");
        }
        return record_reply(invitation_record(*invitation));
    }

    ScriptedReply accept_invitation(const RecordedRequest& request) {
        // The token, password and display name come in key order, followed by the key pair. No
        // session is needed, as the token stands for the invited person.
        const auto body = read_key_request(request);
        if (!body || !(*body)["token"].is_string() || !(*body)["password"].is_string() ||
            !(*body)["display_name"].is_string()) {
            return error_reply(400, "invalid_request");
        }
        StandInInvitation* invitation = find_invitation((*body)["token"].get<std::string>());
        if (invitation == nullptr || (*body)["token"] != invitation->token) {
            return error_reply(400, "invalid_token");
        }
        // An invitation already accepted or revoked is refused before the account and the password
        // are looked at.
        if (invitation->status != "pending") {
            return error_reply(409, "invitation_not_pending");
        }
        if (find_account(invitation->email) != nullptr) {
            return error_reply(409, "account_exists");
        }
        // A password that is too short leaves the invitation pending, so it can be accepted again
        // with a longer one.
        if ((*body)["password"].get<std::string>().size() < 10) {
            return error_reply(400, "weak_password");
        }
        StandInAccount account;
        account.id = "acct-new-" + std::to_string(++next_account);
        // The address comes from the invitation and not from the request, so the new account
        // belongs to whoever was invited.
        account.email = invitation->email;
        account.password = (*body)["password"].get<std::string>();
        account.display_name = (*body)["display_name"].get<std::string>();
        account.public_key = (*body)["nostr_pubkey"].get<std::string>();
        account.secret_key = (*body)["secret_key"].get<std::string>();
        account.communities.push_back(Json{{"host", invitation->community},
                                           {"role", invitation->role},
                                           {"relay_url", "wss://" + invitation->community}});
        invitation->status = "accepted";
        accounts.push_back(std::move(account));
        // Reads the stored account, because the local one has been moved from.
        return open_session(accounts.back());
    }

    ScriptedReply list_invitations(std::string_view query) {
        const auto community = single_query_value(query, "community");
        if (!community) {
            return error_reply(400, "invalid_request");
        }
        // Starts as an array, so a community without invitations is answered with []. Invitations
        // of every status are listed.
        Json listed = Json::array();
        for (const StandInInvitation& invitation : invitations) {
            if (invitation.community == *community) {
                listed.push_back(invitation_record(invitation));
            }
        }
        return record_reply(Json{{"invitations", std::move(listed)}});
    }

    ScriptedReply invite(const RecordedRequest& request) {
        const auto body = read_body(request);
        if (!body || body->size() != 3 || !(*body)["community"].is_string() ||
            !(*body)["email"].is_string() || !(*body)["role"].is_string()) {
            return error_reply(400, "invalid_request");
        }
        const std::string role = (*body)["role"].get<std::string>();
        // An invitation request cannot make an owner; that role goes to the creator of a
        // community.
        if (role != "member" && role != "moderator" && role != "admin") {
            return error_reply(400, "invalid_role");
        }
        if ((*body)["email"].get<std::string>().find('@') == std::string::npos) {
            return error_reply(400, "invalid_email");
        }
        // The token is not part of the answer, and the mail listener is not told; a test gets it
        // from invitation_token. Inviting the same address twice keeps two invitations.
        mail_invitation((*body)["email"].get<std::string>(), (*body)["community"].get<std::string>(), role);
        return record_reply(Json{{"status", "sent"}});
    }

    // Keeps a pending invitation and gives its link token, the one the e-mail carries.
    std::string mail_invitation(std::string email, std::string community, std::string role) {
        ++next_invitation;
        // Gives five values and leaves out the status, which takes its default, "pending".
        invitations.push_back({"inv-" + std::to_string(next_invitation),
                               "invite-" + std::to_string(next_invitation) + "-link", std::move(email),
                               std::move(community), std::move(role)});
        return invitations.back().token;
    }

    ScriptedReply revoke_invitation(std::string_view id) {
        StandInInvitation* invitation = find_invitation(id);
        // Takes only the id, so the token from the mail cannot revoke an invitation.
        if (invitation == nullptr || invitation->id != id) {
            return error_reply(404, "not_found");
        }
        if (invitation->status != "pending") {
            return error_reply(409, "invitation_not_pending");
        }
        invitation->status = "revoked";
        return empty_reply();
    }

    ScriptedReply check_slug(std::string_view query) {
        const auto slug = single_query_value(query, "slug");
        if (!slug) {
            return error_reply(400, "invalid_request");
        }
        // A malformed slug is an error, while a reserved or taken one is a normal answer with
        // available set to false and a reason.
        if (!is_valid_slug(*slug)) {
            return error_reply(400, "invalid_slug");
        }
        // Stands for the reserved names; create_community must refuse the same one, or the two
        // answers would disagree.
        if (*slug == "admin") {
            return record_reply(Json{{"available", false}, {"reason", "reserved"}});
        }
        if (slug_in_use(*slug)) {
            return record_reply(Json{{"available", false}, {"reason", "taken"}});
        }
        return record_reply(Json{{"available", true}, {"host", *slug + ".zuvo.test"}});
    }

    bool slug_in_use(const std::string& slug) const {
        // Counts as used from the start, so a test can meet a taken slug without creating a
        // community.
        if (slug == "taken") {
            return true;
        }
        for (const StandInAccount& account : accounts) {
            for (const Json& community : account.communities) {
                // Compares whole hosts, and a community without a host counts as empty text. As
                // communities are read from the accounts, one just created is seen at once.
                if (community.value("host", "") == slug + ".zuvo.test") {
                    return true;
                }
            }
        }
        return false;
    }

    // Repeats the tests of check_slug in the same order, since a slug may be taken between the
    // question and the creation. Reserved and taken are errors with 409 here.
    ScriptedReply create_community(const RecordedRequest& request, StandInAccount& creator) {
        const auto body = read_body(request);
        if (!body || body->size() != 2 || !(*body)["name"].is_string() || !(*body)["slug"].is_string()) {
            return error_reply(400, "invalid_request");
        }
        const std::string slug = (*body)["slug"].get<std::string>();
        if (!is_valid_slug(slug)) {
            return error_reply(400, "invalid_slug");
        }
        if (slug == "admin") {
            return error_reply(409, "slug_reserved");
        }
        if (slug_in_use(slug)) {
            return error_reply(409, "slug_taken");
        }
        const std::string host = slug + ".zuvo.test";
        const Json created = {{"name", (*body)["name"]}, {"host", host}, {"relay_url", "wss://" + host}};
        // Copied so that the role goes only into the creator's own list, where later sign-in
        // records show it; the answer describes the community without a role.
        Json community = created;
        community["role"] = "owner";
        creator.communities.push_back(std::move(community));
        return ScriptedReply::with_body(201, zuvo::json::dump(Json{{"community", created}}));
    }

    // The requests made as a signed-in account.
    std::optional<ScriptedReply> answer_signed_in(const RecordedRequest& request) {
        const std::string_view target = request.target;
        // The '?' tells the list, which needs a session, from GET /v1/invitations/ with a token,
        // which does not.
        const bool invitations_list = request.method == "GET" && target.starts_with("/v1/invitations?");
        const bool invite_request = request.method == "POST" && target == "/v1/invitations";
        const bool revoke = request.method == "DELETE" && target.starts_with("/v1/invitations/");
        const bool slug = request.method == "GET" && target.starts_with("/v1/communities/slug-available?");
        const bool create = request.method == "POST" && target == "/v1/communities";
        const bool change = request.method == "POST" && target == "/v1/auth/password/change";
        if (!invitations_list && !invite_request && !revoke && !slug && !create && !change) {
            return std::nullopt;
        }
        // Looked up only after a route has matched, so an unknown path ends in 404 and not in 401.
        StandInAccount* account = account_of_session(request);
        if (account == nullptr) {
            return error_reply(401, "unauthorized");
        }
        if (invitations_list) {
            return list_invitations(target.substr(std::string_view("/v1/invitations?").size()));
        }
        if (invite_request) {
            return invite(request);
        }
        if (revoke) {
            return revoke_invitation(target.substr(std::string_view("/v1/invitations/").size()));
        }
        if (slug) {
            return check_slug(target.substr(std::string_view("/v1/communities/slug-available?").size()));
        }
        if (change) {
            return change_password(request, *account);
        }
        // The one route left: the test at the top admits six, and the other five have returned.
        return create_community(request, *account);
    }

    std::optional<std::string> bearer(const RecordedRequest& request) const {
        const auto value = request.header("authorization");
        if (!value || !value->starts_with("Bearer ")) {
            return std::nullopt;
        }
        // Cuts off the 7 characters of "Bearer ".
        return value->substr(7);
    }

    StandInAccount* account_of_session(const RecordedRequest& request) {
        const auto token = bearer(request);
        if (!token) {
            return nullptr;
        }
        // A session leads to its account by address at each request. One whose address has no
        // account, as reopen_session may leave it, counts as not signed in.
        const auto session = sessions.find(*token);
        if (session == sessions.end()) {
            return nullptr;
        }
        for (StandInAccount& account : accounts) {
            if (account.email == session->second) {
                return &account;
            }
        }
        return nullptr;
    }

    ScriptedReply login(const RecordedRequest& request) {
        const auto body = read_body(request);
        // Tests for both members first, as indexing a const value requires that the key exists.
        if (!body || body->size() != 2 || !body->contains("email") || !body->contains("password")) {
            return error_reply(400, "invalid_request");
        }
        for (const StandInAccount& account : accounts) {
            if ((*body)["email"] != account.email || (*body)["password"] != account.password) {
                continue;
            }
            // Comes after the password, so only someone who knows it learns that the address is
            // unverified. An unknown address and a wrong password get the same 401.
            if (!account.verified) {
                return error_reply(403, "email_not_verified");
            }
            return open_session(account);
        }
        return error_reply(401, "invalid_credentials");
    }

    ScriptedReply logout(const RecordedRequest& request) {
        const auto token = bearer(request);
        // erase tells by its count whether the session was open, so logging out twice with one
        // token gives 401 the second time.
        if (!token || sessions.erase(*token) == 0) {
            return error_reply(401, "unauthorized");
        }
        return empty_reply();
    }

    ScriptedReply me(const RecordedRequest& request) {
        const StandInAccount* account = account_of_session(request);
        if (account == nullptr) {
            return error_reply(401, "unauthorized");
        }
        return record_reply(signed_record(*account));
    }

    ScriptedReply answer(const RecordedRequest& request) {
        // Held for the whole request, so requests are handled one at a time and each sees the full
        // effect of the one before.
        const std::lock_guard lock(mutex);
        // check_framing only adds to the list, so a longer list means that this request broke a
        // rule. It is then refused before any route can change the state.
        const std::size_t faults_before = faults.size();
        check_framing(request, !request.body.empty());
        if (faults.size() != faults_before) {
            return error_reply(400, "invalid_request");
        }
        if (request.method == "POST" && request.target == "/v1/accounts/register") {
            return register_account(request);
        }
        if (request.method == "POST" && request.target == "/v1/accounts/verify") {
            return verify(request);
        }
        if (request.method == "POST" && request.target == "/v1/accounts/verify/resend") {
            return resend(request);
        }
        if (request.method == "POST" && request.target == "/v1/auth/password/forgot") {
            return forgot_password(request);
        }
        if (request.method == "POST" && request.target == "/v1/auth/password/reset") {
            return reset_password(request);
        }
        if (request.method == "POST" && request.target == "/v1/auth/login") {
            return login(request);
        }
        if (request.method == "POST" && request.target == "/v1/auth/logout") {
            // The body is noted as a fault, but the logout still goes ahead.
            if (!request.body.empty()) {
                faults.push_back(request.target + ": a logout carries no body");
            }
            return logout(request);
        }
        if (request.method == "GET" && request.target == "/v1/auth/me") {
            return me(request);
        }
        if (request.method == "POST" && request.target == "/v1/invitations/accept") {
            return accept_invitation(request);
        }
        // Reached by the requests that matched none of the open routes above.
        if (auto signed_in = answer_signed_in(request)) {
            return std::move(*signed_in);
        }
        if (request.method == "GET" && request.target.starts_with("/v1/invitations/")) {
            // The rest of the path is the link token. The look-up needs no session, as an invited
            // person may not have an account yet.
            return look_up_invitation(
                std::string_view(request.target).substr(std::string_view("/v1/invitations/").size()));
        }
        return error_reply(404, "not_found");
    }
};

std::expected<std::unique_ptr<AccountServiceStandIn>, std::string> AccountServiceStandIn::start() {
    auto certificates = make_test_certificates();
    if (!certificates) {
        return std::unexpected(certificates.error());
    }
    return start(*certificates);
}

std::expected<std::unique_ptr<AccountServiceStandIn>, std::string> AccountServiceStandIn::start(
    const TestCertificates& certificates) {
    return start(certificates, 0);
}

std::expected<std::unique_ptr<AccountServiceStandIn>, std::string> AccountServiceStandIn::start(
    const TestCertificates& certificates, std::uint16_t port) {
    auto relay = TestRelay::start(certificates, TestRelay::TlsOffer{}, port);
    if (!relay) {
        return std::unexpected(relay.error());
    }
    return std::unique_ptr<AccountServiceStandIn>(new AccountServiceStandIn(std::move(*relay)));
}

AccountServiceStandIn::AccountServiceStandIn(std::unique_ptr<TestRelay> relay)
    : m_relay(std::move(relay)), m_state(std::make_shared<State>()) {
    m_relay->set_responder(
        [state = m_state](const RecordedRequest& request) { return state->answer(request); });
}

std::string AccountServiceStandIn::origin() const {
    return "https://127.0.0.1:" + std::to_string(m_relay->port());
}

void AccountServiceStandIn::add_account(StandInAccount account) {
    const std::lock_guard lock(m_state->mutex);
    // An account registered in an earlier run keeps its number from the next registration's.
    std::size_t number = 0;
    // After adding "acct-new-7" the next registration gets number 8. The larger number is kept, so
    // the order of adding does not matter, and ids of another form change nothing.
    if (std::sscanf(account.id.c_str(), "acct-new-%zu", &number) == 1) {
        m_state->next_account = std::max(m_state->next_account, number);
    }
    // Added without the checks of a registration, and no proof is mailed. With two accounts of one
    // address, find_account gives the first.
    m_state->accounts.push_back(std::move(account));
}

std::string AccountServiceStandIn::add_invitation(std::string email, std::string community,
                                                  std::string role) {
    const std::lock_guard lock(m_state->mutex);
    // Skips the role and address checks that a request would meet.
    return m_state->mail_invitation(std::move(email), std::move(community), std::move(role));
}

std::optional<StandInAccount> AccountServiceStandIn::account(const std::string& email) const {
    const std::lock_guard lock(m_state->mutex);
    if (const StandInAccount* found = m_state->find_account(email)) {
        // Hands out a copy, as a pointer into the vector would be unguarded once the lock is
        // released.
        return *found;
    }
    return std::nullopt;
}

// Gives the proof still waiting to be used, the latest one mailed to the address, and none after
// verify has accepted it.
std::optional<MailedProof> AccountServiceStandIn::mailed_proof(const std::string& email) const {
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->proofs.find(email);
    if (found == m_state->proofs.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Like mailed_proof, but for a password reset; none after the reset has succeeded.
std::optional<MailedProof> AccountServiceStandIn::mailed_reset_proof(const std::string& email) const {
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->reset_proofs.find(email);
    if (found == m_state->reset_proofs.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> AccountServiceStandIn::invitation_token(const std::string& email) const {
    const std::lock_guard lock(m_state->mutex);
    // Goes backwards to find the newest invitation of the address, whatever its status.
    for (auto invitation = m_state->invitations.rbegin(); invitation != m_state->invitations.rend();
         ++invitation) {
        if (invitation->email == email) {
            return invitation->token;
        }
    }
    return std::nullopt;
}

std::vector<std::string> AccountServiceStandIn::open_sessions() const {
    const std::lock_guard lock(m_state->mutex);
    std::vector<std::string> open;
    // The tokens come in text order, not in order of age: "session-10-a1b2c3" stands before
    // "session-2-a1b2c3".
    for (const auto& [token, email] : m_state->sessions) {
        open.push_back(token);
    }
    return open;
}

std::vector<StandInAccount> AccountServiceStandIn::accounts() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->accounts;
}

// Gives each open token with its address, the two values reopen_session takes to carry a session
// into a later run.
std::map<std::string, std::string> AccountServiceStandIn::open_session_accounts() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->sessions;
}

void AccountServiceStandIn::reopen_session(const std::string& token, const std::string& email) {
    const std::lock_guard lock(m_state->mutex);
    // Does not list the token as issued, and does not ask whether the address has an account;
    // requests with it get 401 until one is added.
    m_state->sessions[token] = email;
    // Tokens count up from one; a new one must not repeat an earlier run's.
    std::size_t number = 0;
    // After "session-4-a1b2c3" the next login gives "session-5-a1b2c3". A smaller number leaves
    // the counter as it is.
    if (std::sscanf(token.c_str(), "session-%zu-", &number) == 1) {
        m_state->next_session = std::max(m_state->next_session, number);
    }
}

// Replaces the listener set before. It hears of verification and reset proofs from now on; those
// mailed earlier are not repeated.
void AccountServiceStandIn::on_mail(
    std::function<void(const std::string& email, const MailedProof& proof, std::string_view purpose)>
        listener) {
    const std::lock_guard lock(m_state->mutex);
    m_state->mail_listener = std::move(listener);
}

std::vector<std::string> AccountServiceStandIn::issued_tokens() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->issued;
}

// Empty as long as every request has kept the wire rules. Refusals for their content, such as a
// wrong password, are not listed.
std::vector<std::string> AccountServiceStandIn::faults() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->faults;
}

void AccountServiceStandIn::expire_session(const std::string& token) {
    const std::lock_guard lock(m_state->mutex);
    // The next request with this token gets 401, as after a logout. A token that is not open
    // changes nothing.
    m_state->sessions.erase(token);
}

}  // namespace zuvo::testing
