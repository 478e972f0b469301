#pragma once

#include <memory>

#include "agent-controller/secret/agent_secret_store.hpp"
#include "app/identity/secure_store.hpp"

namespace zuvo::app::identity {

// The agents' secrets over a secure store: both reads are plain gets, changes run under the
// store's entry locks.
std::shared_ptr<agent_controller::secret::AgentSecretStore> new_agent_secret_store(SecureStore store);

// The agents' secrets in this user's desktop credential store.
std::shared_ptr<agent_controller::secret::AgentSecretStore> new_os_secret_store();

}  // namespace zuvo::app::identity
