#include "testing/accounts/account_service_stand_in.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/json/json.hpp"

namespace zuvo::testing {
namespace {

using nlohmann::json;

bool same_header_name(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

ScriptedReply error_reply(std::uint16_t status, std::string_view code) {
    return ScriptedReply::with_body(status, zuvo::json::dump(json{{"error", {{"code", code}}}}));
}

ScriptedReply record_reply(const json& record) {
    return ScriptedReply::with_body(200, zuvo::json::dump(record));
}

ScriptedReply empty_reply() {
    return ScriptedReply::with_body(200, "", "");
}

json account_record(const StandInAccount& account) {
    return {{"id", account.id},
            {"email", account.email},
            {"display_name", account.display_name},
            {"nostr_pubkey", account.public_key}};
}

json signed_record(const StandInAccount& account) {
    json communities = json::array();
    for (const json& community : account.communities) {
        communities.push_back(community);
    }
    return {{"account", account_record(account)},
            {"is_operator", account.is_operator},
            {"communities", std::move(communities)},
            // The service may add members of its own; the client skips them.
            {"plan", "standard"}};
}

}  // namespace

struct AccountServiceStandIn::State {
    mutable std::mutex mutex;
    std::vector<StandInAccount> accounts;
    // Token to the account's email.
    std::map<std::string, std::string> sessions;
    std::vector<std::string> issued;
    std::vector<std::string> faults;
    // The address to its proof not yet used.
    std::map<std::string, MailedProof> proofs;
    std::size_t next_session = 0;
    std::size_t next_proof = 0;
    std::size_t next_account = 0;

    // Notes what breaks the wire rules; nothing when the request keeps them.
    void check_framing(const RecordedRequest& request, bool has_body) {
        for (const HttpHeader& header : request.headers) {
            const bool framing = same_header_name(header.name, "host") ||
                                 same_header_name(header.name, "accept") ||
                                 same_header_name(header.name, "content-length");
            if (framing) {
                continue;
            }
            if (same_header_name(header.name, "content-type")) {
                if (!has_body || header.value != "application/json") {
                    faults.push_back(request.target + ": Content-Type " + header.value);
                }
                continue;
            }
            if (same_header_name(header.name, "authorization")) {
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
    std::optional<json> read_body(const RecordedRequest& request) {
        auto value = zuvo::json::parse(request.body);
        if (!value || !value->is_object() || zuvo::json::dump(*value) != request.body) {
            faults.push_back(request.target + ": body is not compact JSON in key order: " + request.body);
            return std::nullopt;
        }
        return std::move(*value);
    }

    // A key request: the form's members in key order, then the key pair, last.
    std::optional<json> read_key_request(const RecordedRequest& request) {
        auto value = zuvo::json::parse(request.body);
        if (!value || !value->is_object() || !(*value)["nostr_pubkey"].is_string() ||
            !(*value)["secret_key"].is_string()) {
            faults.push_back(request.target + ": not a key request: " + request.body);
            return std::nullopt;
        }
        json form = *value;
        form.erase("nostr_pubkey");
        form.erase("secret_key");
        std::string expected = zuvo::json::dump(form);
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

    StandInAccount* find_account(const std::string& email) {
        for (StandInAccount& account : accounts) {
            if (account.email == email) {
                return &account;
            }
        }
        return nullptr;
    }

    void mail_proof(const std::string& email) {
        ++next_proof;
        proofs[email] = {"verify-" + std::to_string(next_proof) + "-link",
                         std::to_string(100000 + next_proof * 7919 % 900000)};
    }

    // A new session of the account, answered as the service's `Session`.
    ScriptedReply open_session(const StandInAccount& account) {
        const std::string token = "session-" + std::to_string(++next_session) + "-a1b2c3";
        sessions[token] = account.email;
        issued.push_back(token);
        json answer = signed_record(account);
        const auto secret_key = account.answered_secret_key.value_or(account.secret_key);
        if (secret_key) {
            answer["secret_key"] = *secret_key;
        }
        answer["session_token"] = token;
        return record_reply(answer);
    }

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
        mail_proof(email);
        return ScriptedReply::with_body(201, "", "");
    }

    ScriptedReply verify(const RecordedRequest& request) {
        const auto body = read_body(request);
        if (!body || !(*body)["password"].is_string()) {
            return error_reply(400, "invalid_request");
        }
        for (auto& [email, proof] : proofs) {
            const bool by_token = body->contains("token") && (*body)["token"] == proof.token;
            const bool by_code =
                body->contains("code") && (*body)["code"] == proof.code && (*body)["email"] == email;
            if (!by_token && !by_code) {
                continue;
            }
            StandInAccount* account = find_account(email);
            if (account == nullptr || account->password != (*body)["password"]) {
                return error_reply(401, "invalid_credentials");
            }
            account->verified = true;
            proofs.erase(email);
            return open_session(*account);
        }
        return error_reply(400, "invalid_token");
    }

    // Unknown addresses are answered alike, so the service tells nobody who has an account.
    ScriptedReply resend(const RecordedRequest& request) {
        const auto body = read_body(request);
        if (!body || body->size() != 1 || !(*body)["email"].is_string()) {
            return error_reply(400, "invalid_request");
        }
        const StandInAccount* account = find_account((*body)["email"].get<std::string>());
        if (account != nullptr && !account->verified) {
            mail_proof(account->email);
        }
        return empty_reply();
    }

    std::optional<std::string> bearer(const RecordedRequest& request) const {
        const auto value = request.header("authorization");
        if (!value || !value->starts_with("Bearer ")) {
            return std::nullopt;
        }
        return value->substr(7);
    }

    StandInAccount* account_of_session(const RecordedRequest& request) {
        const auto token = bearer(request);
        if (!token) {
            return nullptr;
        }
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
        if (!body || body->size() != 2 || !body->contains("email") || !body->contains("password")) {
            return error_reply(400, "invalid_request");
        }
        for (const StandInAccount& account : accounts) {
            if (account.email != (*body)["email"] || account.password != (*body)["password"]) {
                continue;
            }
            if (!account.verified) {
                return error_reply(403, "email_not_verified");
            }
            return open_session(account);
        }
        return error_reply(401, "invalid_credentials");
    }

    ScriptedReply logout(const RecordedRequest& request) {
        const auto token = bearer(request);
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
        const std::lock_guard lock(mutex);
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
        if (request.method == "POST" && request.target == "/v1/auth/login") {
            return login(request);
        }
        if (request.method == "POST" && request.target == "/v1/auth/logout") {
            if (!request.body.empty()) {
                faults.push_back(request.target + ": a logout carries no body");
            }
            return logout(request);
        }
        if (request.method == "GET" && request.target == "/v1/auth/me") {
            return me(request);
        }
        return error_reply(404, "not_found");
    }
};

std::expected<std::unique_ptr<AccountServiceStandIn>, std::string> AccountServiceStandIn::start() {
    auto relay = TestRelay::start();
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
    m_state->accounts.push_back(std::move(account));
}

std::optional<StandInAccount> AccountServiceStandIn::account(const std::string& email) const {
    const std::lock_guard lock(m_state->mutex);
    if (const StandInAccount* found = m_state->find_account(email)) {
        return *found;
    }
    return std::nullopt;
}

std::optional<MailedProof> AccountServiceStandIn::mailed_proof(const std::string& email) const {
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->proofs.find(email);
    if (found == m_state->proofs.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<std::string> AccountServiceStandIn::open_sessions() const {
    const std::lock_guard lock(m_state->mutex);
    std::vector<std::string> open;
    for (const auto& [token, email] : m_state->sessions) {
        open.push_back(token);
    }
    return open;
}

std::vector<std::string> AccountServiceStandIn::issued_tokens() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->issued;
}

std::vector<std::string> AccountServiceStandIn::faults() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->faults;
}

void AccountServiceStandIn::expire_session(const std::string& token) {
    const std::lock_guard lock(m_state->mutex);
    m_state->sessions.erase(token);
}

}  // namespace zuvo::testing
