#pragma once

#include <memory>

#include "app/relay/client/relay_event_signer.hpp"
#include "app/relay/client/relay_http_client.hpp"

namespace zuvo::app::relay::huddle {

// The person's identity and the relay client, as every relay step of a huddle uses them.
struct HuddleRelay {
    std::shared_ptr<RelayEventSigner> identity;
    RelayHttpClient* client = nullptr;
};

}  // namespace zuvo::app::relay::huddle
