/*
 * Turns the account service's accounts and open sessions into one JSON document and reads such a
 * document back. The two functions share nothing but the key names, so a field added to one must
 * be added to the other.
 */
#include "testing/demo/kept_accounts.hpp"

namespace zuvo::testing::demo {

nlohmann::json kept_accounts(const AccountServiceStandIn& accounts) {
    nlohmann::json kept = {{"accounts", nlohmann::json::array()},
                           {"sessions", accounts.open_session_accounts()}};
    for (const StandInAccount& account : accounts.accounts()) {
        kept["accounts"].push_back(
            {{"id", account.id},
             {"email", account.email},
             {"password", account.password},
             {"display_name", account.display_name},
             {"public_key", account.public_key},
             {"secret_key", account.secret_key ? nlohmann::json(*account.secret_key) : nullptr},
             {"verified", account.verified},
             {"is_operator", account.is_operator},
             {"communities", account.communities}});
    }
    return kept;
}

bool restore_accounts(AccountServiceStandIn& accounts, const nlohmann::json& kept) {
    // Checked before the service is touched; with an empty account list, kept sessions are not
    // reopened either.
    if (!kept.is_object() || !kept.contains("accounts") || kept["accounts"].empty()) {
        return false;
    }
    for (const nlohmann::json& record : kept["accounts"]) {
        StandInAccount account;
        account.id = record.value("id", "");
        account.email = record.value("email", "");
        account.password = record.value("password", "");
        account.display_name = record.value("display_name", "");
        account.public_key = record.value("public_key", "");
        // `value` would throw on the null written for a missing key, hence the type check.
        if (record.contains("secret_key") && record["secret_key"].is_string()) {
            account.secret_key = record["secret_key"].get<std::string>();
        }
        account.verified = record.value("verified", true);
        account.is_operator = record.value("is_operator", false);
        account.communities = record.value("communities", std::vector<nlohmann::json>{});
        accounts.add_account(std::move(account));
    }
    // Named because `items()` only refers to its object, which has to outlive the loop.
    const nlohmann::json sessions = kept.value("sessions", nlohmann::json::object());
    for (const auto& [token, email] : sessions.items()) {
        accounts.reopen_session(token, email.get<std::string>());
    }
    return true;
}

}  // namespace zuvo::testing::demo
