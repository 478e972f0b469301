/*
 * Stores each agent's account as JSON text and reads it back, with account_state_key giving both
 * directions the same key. Both functions check the agent's key before they touch the store.
 */
#include "app/google/google_accounts.hpp"

#include "core/expected_macros.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::google {
namespace {

std::string account_state_key(std::string_view pubkey) {
    std::string key(google_account_key_prefix);
    key.append(pubkey);
    return key;
}

}  // namespace

std::expected<void, std::string> google_save_account(const GoogleHost& host, std::string_view pubkey,
                                                     const std::optional<records::GoogleAccount>& account) {
    // Stays empty when no account is given, which is how the store is told to remove the record.
    std::optional<std::string> text;
    if (account) {
        records::GoogleAccount stored = *account;
        // Only the answer of a sealed sign-in carries its sealed text; a stored record never does.
        stored.sealed.reset();
        text = records::encode_google_account(stored);
    }
    // account_state_key appends the key as it stands, so its form has to be checked first.
    ZUVO_RETURN_IF_ERROR(require_account_key(pubkey));
    ZUVO_RETURN_IF_ERROR(app_agents::agent_state_write(host.state_root(), account_state_key(pubkey), text,
                                                       app_agents::WriteCondition::Always));
    return {};
}

std::expected<std::optional<records::GoogleAccount>, std::string> google_load_account(
    const GoogleHost& host, std::string_view pubkey) {
    ZUVO_RETURN_IF_ERROR(require_account_key(pubkey));
    ZUVO_ASSIGN_OR_RETURN(auto stored,
                          app_agents::agent_state_read(host.state_root(), account_state_key(pubkey)));
    if (!stored) {
        return std::optional<records::GoogleAccount>();
    }
    auto account = json::read_text<records::GoogleAccount>(*stored);
    // Text that does not parse counts as no account, while a failing store was already returned as
    // an error above.
    if (!account) {
        return std::optional<records::GoogleAccount>();
    }
    return std::optional(std::move(*account));
}

}  // namespace zuvo::app::google
