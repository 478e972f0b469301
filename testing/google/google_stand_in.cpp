/*
 * Plays the OAuth endpoints and a generic API from one shared `State`: requests that reach the
 * responder go to `State::answer`, which takes the mutex, checks the headers and picks a handler
 * by target. A sign-in starts in `approve`, which stores a grant under a fresh code; `code_grant`
 * then spends that code and issues the tokens that the later handlers look up. Broken expectations
 * are appended to `faults`, and an unexpected header leaves no other trace, so a test has to read
 * the faults even when its replies succeeded. The public methods that touch the state take the
 * same mutex, so a test can call them while the server is answering.
 */
#include "testing/google/google_stand_in.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "core/crypto/hashing.hpp"
#include "core/json/json.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/base64.hpp"
#include "core/url/form_urlencoded.hpp"

namespace zuvo::testing {
namespace {

using Json = nlohmann::json;

constexpr std::string_view form_type = "application/x-www-form-urlencoded";

ScriptedReply json_reply(std::uint16_t status, const Json& value) {
    return ScriptedReply::with_body(status, zuvo::json::dump(value));
}

// HTTP header names are case-insensitive, so "Content-Type" and "content-type" both match.
bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::ranges::any_of(names, [name](std::string_view known) {
        return zuvo::text::equals_ignoring_ascii_case(name, known);
    });
}

}  // namespace

struct GoogleStandIn::State {
    std::string client_id;
    std::string client_secret;
    mutable std::mutex mutex;
    std::set<std::string> refresh_tokens;
    std::set<std::string> live_access_tokens;
    std::vector<std::string> revoked;
    std::vector<std::string> faults;
    std::uint64_t expires_in = 3600;
    std::size_t refreshes = 0;
    std::size_t code_exchanges = 0;
    // Both grants draw from this counter, so a token from a code exchange and one from a refresh
    // never share a name.
    std::size_t next_access = 0;
    std::size_t next_code = 0;
    // Once set, it is repeated in each later refresh answer. Setting it does not make the token
    // known: a refresh with it is refused unless it is also in `refresh_tokens`.
    std::optional<std::string> refresh_answer_token;
    struct Grant {
        std::string challenge;
        std::string redirect_uri;
        Approval approval;
        // A spent code stays in the map with this flag, and a second exchange is answered just
        // like an unknown code.
        bool used = false;
    };
    std::map<std::string, Grant> codes;
    std::map<std::string, std::string> emails;

    // Only records; the request is still answered as if the extra header were not there.
    void check_headers(const RecordedRequest& request) {
        for (const HttpHeader& header : request.headers) {
            if (!is_one_of(header.name, {"host", "content-length", "content-type", "authorization",
                                         "x-upload-content-type"})) {
                faults.push_back(request.target + ": unexpected header " + header.name);
            }
        }
    }

    // The request's form when it is exactly these names, in order, as the serializer writes them.
    std::optional<std::vector<std::string>> read_form(const RecordedRequest& request,
                                                      const std::vector<std::string_view>& names) {
        // The whole header value is compared, so a suffix such as "; charset=utf-8" is a fault, as
        // is a missing header.
        if (request.method != "POST" || request.header("content-type") != std::string(form_type)) {
            faults.push_back(request.target + ": not a form post");
            return std::nullopt;
        }
        std::vector<std::string> values;
        // A view into the request's body that shrinks from the front as each field is taken.
        std::string_view rest = request.body;
        for (std::string_view name : names) {
            const std::string prefix = std::string(name) + "=";
            if (!rest.starts_with(prefix)) {
                faults.push_back(request.target + ": form out of order: " + request.body);
                return std::nullopt;
            }
            rest.remove_prefix(prefix.size());
            // For "abc&client_id=x" the end is 3: the value is "abc" and four characters go, the
            // "&" included. In the last field `find` gives npos, which the clamp turns into the
            // full size, and the second clamp keeps the removal within the view.
            const std::size_t end = std::min(rest.find('&'), rest.size());
            values.push_back(url::form_urldecode(rest.substr(0, end)));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        std::vector<std::pair<std::string, std::string>> pairs;
        for (std::size_t index = 0; index < names.size(); ++index) {
            pairs.emplace_back(std::string(names[index]), values[index]);
        }
        // Encoding the values again catches what the loop lets through: fields after the last
        // name, and escapes written differently. With the single name `token`, the body
        // "token=abc&x=1" reads as "abc" but encodes back to "token=abc", which is not the body.
        if (url::form_urlencode_pairs(url::FormPairs(pairs.begin(), pairs.end())) != request.body) {
            faults.push_back(request.target + ": form not as the serializer writes it: " + request.body);
            return std::nullopt;
        }
        return values;
    }

    ScriptedReply code_grant(const RecordedRequest& request) {
        const auto form = read_form(
            request, {"grant_type", "code", "code_verifier", "redirect_uri", "client_id", "client_secret"});
        if (!form) {
            return json_reply(400, {{"error", "invalid_request"}});
        }
        // Counted once the form is well formed but before client and code are checked, so refused
        // exchanges count too.
        ++code_exchanges;
        if ((*form)[4] != client_id || (*form)[5] != client_secret) {
            faults.push_back("/token: wrong client");
            return json_reply(401, {{"error", "invalid_client"}});
        }
        const auto grant = codes.find((*form)[1]);
        if (grant == codes.end() || grant->second.used) {
            faults.push_back("/token: unknown or reused code");
            return json_reply(400, {{"error", "invalid_grant"}});
        }
        // The code is spent before the verifier is checked: after a wrong verifier, a retry with
        // the right one is refused as well.
        grant->second.used = true;
        const std::string& verifier = (*form)[2];
        // The S256 method of PKCE: the challenge is the unpadded URL-safe Base64 of the verifier's
        // SHA-256. Its 32 bytes give 43 characters, the length `approve` demands of the challenge.
        const auto digest = zuvo::crypto::sha256(
            std::span(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
        if (zuvo::text::base64_encode(digest, zuvo::text::Base64Alphabet::UrlSafe,
                                      zuvo::text::Base64Padding::Unpadded) != grant->second.challenge ||
            (*form)[3] != grant->second.redirect_uri) {
            faults.push_back("/token: verifier or redirect URI does not match the link");
            return json_reply(400, {{"error", "invalid_grant"}});
        }
        std::string access = "access-" + std::to_string(++next_access);
        live_access_tokens.insert(access);
        emails[access] = grant->second.approval.email;
        Json answer = {{"access_token", access},
                       {"expires_in", expires_in},
                       {"scope", grant->second.approval.scope},
                       {"token_type", "Bearer"}};
        // Without a lasting approval the client gets an access token only. The refresh token is
        // built from the code, so the first one is "1//refresh-4/code-1" and differs for each
        // grant.
        if (grant->second.approval.lasting) {
            const std::string refresh = "1//refresh-" + grant->first;
            refresh_tokens.insert(refresh);
            answer["refresh_token"] = refresh;
        }
        return json_reply(200, answer);
    }

    // The prefix "Bearer " is matched with its case and is seven characters long, hence
    // `substr(7)`. A missing header, another scheme and an unknown token all end in the same 401,
    // with no fault noted.
    ScriptedReply user_information(const RecordedRequest& request) {
        const auto authorization = request.header("authorization");
        const auto email = authorization && authorization->starts_with("Bearer ")
                               ? emails.find(authorization->substr(7))
                               : emails.end();
        if (email == emails.end()) {
            return json_reply(401, {{"error", "invalid_token"}});
        }
        return json_reply(200, {{"sub", "1"}, {"email", email->second}});
    }

    // The grant type has to be peeked at before parsing, because `read_form` must be told which
    // names to expect. A body with any other start is held to the refresh form.
    ScriptedReply token(const RecordedRequest& request) {
        if (request.body.starts_with("grant_type=authorization_code&")) {
            return code_grant(request);
        }
        const auto form = read_form(request, {"grant_type", "refresh_token", "client_id", "client_secret"});
        if (!form) {
            return json_reply(400, {{"error", "invalid_request"}});
        }
        // `read_form` vouches for the names and the encoding only, so the value of `grant_type` is
        // checked here.
        if ((*form)[0] != "refresh_token" || (*form)[2] != client_id || (*form)[3] != client_secret) {
            faults.push_back("/token: wrong grant or client");
            return json_reply(401, {{"error", "invalid_client"}});
        }
        // Counts refreshes with an unknown token too, but not malformed forms or a wrong client.
        // The refusal of an unknown token adds no fault.
        ++refreshes;
        if (!refresh_tokens.contains((*form)[1])) {
            return json_reply(400,
                              {{"error", "invalid_grant"}, {"error_description", "Token has been expired"}});
        }
        std::string access = "access-" + std::to_string(++next_access);
        live_access_tokens.insert(access);
        emails[access] = "ada@example.com";
        Json answer = {{"access_token", access},
                       {"expires_in", expires_in},
                       {"scope", "https://www.googleapis.com/auth/drive"},
                       {"token_type", "Bearer"}};
        if (refresh_answer_token) {
            answer["refresh_token"] = *refresh_answer_token;
        }
        return json_reply(200, answer);
    }

    // The token is listed as revoked even if it was never known, and again on each repeat. Only
    // the refresh token is dropped; access tokens already handed out stay live.
    ScriptedReply revoke(const RecordedRequest& request) {
        const auto form = read_form(request, {"token"});
        if (!form) {
            return json_reply(400, {{"error", "invalid_request"}});
        }
        revoked.push_back((*form)[0]);
        refresh_tokens.erase((*form)[0]);
        return ScriptedReply::with_body(200, "", "");
    }

    ScriptedReply api(const RecordedRequest& request) {
        const auto authorization = request.header("authorization");
        if (!authorization || !authorization->starts_with("Bearer ") ||
            !live_access_tokens.contains(authorization->substr(7))) {
            return json_reply(401, {{"error", {{"code", 401}, {"message", "Invalid Credentials"}}}});
        }
        return json_reply(200, {{"method", request.method}, {"target", request.target}});
    }

    // The lock covers the whole reply, so requests are handled one at a time. Targets are compared
    // whole: "/token?x=1" is not the token endpoint and falls through to `api`.
    ScriptedReply answer(const RecordedRequest& request) {
        const std::lock_guard lock(mutex);
        check_headers(request);
        if (request.target == "/token") {
            return token(request);
        }
        if (request.target == "/revoke") {
            return revoke(request);
        }
        if (request.target == "/v1/userinfo") {
            return user_information(request);
        }
        return api(request);
    }
};

std::expected<std::unique_ptr<GoogleStandIn>, std::string> GoogleStandIn::start(
    std::vector<std::string> host_names, std::string client_id, std::string client_secret) {
    // Passed without a move because the names are still needed below for `connect_to`.
    auto relay = TestRelay::start(host_names);
    if (!relay) {
        return std::unexpected(relay.error());
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<GoogleStandIn>(new GoogleStandIn(std::move(*relay), std::move(host_names),
                                                            std::move(client_id), std::move(client_secret)));
}

GoogleStandIn::GoogleStandIn(std::unique_ptr<TestRelay> relay, std::vector<std::string> host_names,
                             std::string client_id, std::string client_secret)
    : m_relay(std::move(relay)), m_host_names(std::move(host_names)), m_state(std::make_shared<State>()) {
    m_state->client_id = std::move(client_id);
    m_state->client_secret = std::move(client_secret);
    // Installed last, so no request can meet a state without its client. The lambda holds its own
    // shared pointer to the state instead of `this`, which keeps the state alive for as long as
    // the responder exists.
    m_relay->set_responder(
        [state = m_state](const RecordedRequest& request) { return state->answer(request); });
}

std::vector<std::string> GoogleStandIn::connect_to() const {
    std::vector<std::string> entries;
    for (const std::string& host : m_host_names) {
        entries.push_back(host + ":443:127.0.0.1:" + std::to_string(m_relay->port()));
    }
    return entries;
}

void GoogleStandIn::add_refresh_token(std::string token) {
    const std::lock_guard lock(m_state->mutex);
    m_state->refresh_tokens.insert(std::move(token));
}

void GoogleStandIn::set_expires_in(std::uint64_t seconds) {
    const std::lock_guard lock(m_state->mutex);
    m_state->expires_in = seconds;
}

// Refresh tokens are untouched, so a client can recover by refreshing. The counter runs on, so the
// new token's name differs from the stale ones.
void GoogleStandIn::make_access_tokens_stale() {
    const std::lock_guard lock(m_state->mutex);
    m_state->live_access_tokens.clear();
}

std::optional<std::string> GoogleStandIn::approve(std::string_view url, const Approval& approval) {
    const std::lock_guard lock(m_state->mutex);
    auto& faults = m_state->faults;
    const std::string_view endpoint = "https://accounts.google.com/o/oauth2/v2/auth?";
    if (!url.starts_with(endpoint)) {
        faults.push_back("approve: not the authorisation endpoint: " + std::string(url));
        return std::nullopt;
    }
    const auto pairs = url::form_urldecode_pairs(url.substr(endpoint.size()));
    const std::vector<std::string_view> names = {"client_id", "redirect_uri",   "response_type",
                                                 "scope",     "access_type",    "prompt",
                                                 "state",     "code_challenge", "code_challenge_method"};
    if (pairs.size() != names.size() ||
        !std::ranges::equal(pairs, names, {}, &std::pair<std::string, std::string>::first)) {
        faults.push_back("approve: not the nine pairs in order: " + std::string(url));
        return std::nullopt;
    }
    const std::string& redirect = pairs[1].second;
    const std::string_view loopback = "http://127.0.0.1:";
    const bool port_only =
        redirect.starts_with(loopback) && redirect.size() > loopback.size() &&
        std::ranges::all_of(redirect.substr(loopback.size()), [](char c) { return c >= '0' && c <= '9'; });
    const std::string scope =
        "openid email https://www.googleapis.com/auth/gmail.modify "
        "https://www.googleapis.com/auth/drive https://www.googleapis.com/auth/calendar";
    // The positions are fixed by the name check above. The closing comparison encodes the pairs
    // again, so a link that decodes correctly but is escaped differently is still a fault.
    if (pairs[0].second != m_state->client_id || !port_only || pairs[2].second != "code" ||
        pairs[3].second != scope || pairs[4].second != "offline" ||
        pairs[5].second != "consent select_account" || pairs[6].second.size() != 43 ||
        pairs[7].second.size() != 43 || pairs[8].second != "S256" ||
        url::form_urlencode_pairs(url::FormPairs(pairs.begin(), pairs.end())) !=
            url.substr(endpoint.size())) {
        faults.push_back("approve: a pair is not as a sign-in makes it: " + std::string(url));
        return std::nullopt;
    }
    std::string code = "4/code-" + std::to_string(++m_state->next_code);
    // The challenge and the exact redirect string are kept for `code_grant` to compare with the
    // exchange.
    m_state->codes[code] = State::Grant{pairs[7].second, redirect, approval, false};
    return redirect + "/?" +
           url::form_urlencode_pairs({{"state", pairs[6].second}, {"code", code}, {"scope", approval.scope}});
}

void GoogleStandIn::add_access_token(std::string token, std::string email) {
    const std::lock_guard lock(m_state->mutex);
    // The set takes a copy, since the token is moved into the map's key on the next line.
    m_state->live_access_tokens.insert(token);
    m_state->emails[std::move(token)] = std::move(email);
}

void GoogleStandIn::set_refresh_answer_token(std::string token) {
    const std::lock_guard lock(m_state->mutex);
    m_state->refresh_answer_token = std::move(token);
}

std::size_t GoogleStandIn::code_exchanges() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->code_exchanges;
}

std::size_t GoogleStandIn::refreshes() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->refreshes;
}

std::vector<std::string> GoogleStandIn::revoked_tokens() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->revoked;
}

// Returns a copy made under the lock, so the caller can go through it while the server keeps
// appending.
std::vector<std::string> GoogleStandIn::faults() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->faults;
}

}  // namespace zuvo::testing
