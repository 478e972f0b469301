#pragma once

#include <memory>

#include "app/dispatch/command_invocation.hpp"
#include "app/relay/client/relay_http_client.hpp"

namespace zuvo::app::relay {

// The relay client a command sends through: the process's own one, unless a test registered a
// client of its own (one that trusts its loopback relay's authority) as a managed state. The
// shipped program never registers one, nor takes an authority from its environment or arguments.
std::shared_ptr<RelayHttpClient> relay_client_of(const dispatch::CommandInvocation& invocation);

}  // namespace zuvo::app::relay
