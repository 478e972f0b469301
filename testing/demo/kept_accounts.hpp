#pragma once

#include <nlohmann/json.hpp>

#include "testing/accounts/account_service_stand_in.hpp"

namespace zuvo::testing::demo {

// The accounts the service holds and its open sessions, as one document to keep between runs.
nlohmann::json kept_accounts(const AccountServiceStandIn& accounts);
// Gives the service what an earlier run kept; false when `kept` holds no account.
bool restore_accounts(AccountServiceStandIn& accounts, const nlohmann::json& kept);

}  // namespace zuvo::testing::demo
