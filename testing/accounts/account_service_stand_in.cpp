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
    std::size_t next_session = 0;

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
