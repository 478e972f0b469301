#include "app/relay/client/relay_client_of.hpp"

namespace zuvo::app::relay {

std::shared_ptr<RelayHttpClient> relay_client_of(const dispatch::CommandInvocation& invocation) {
    if (auto registered = invocation.state<RelayHttpClient>("relay")) {
        return std::move(*registered);
    }
    // The process's client lives until exit; the handle only points at it.
    return std::shared_ptr<RelayHttpClient>(std::shared_ptr<void>(), &relay_http_client());
}

}  // namespace zuvo::app::relay
