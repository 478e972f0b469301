#pragma once

#include "core/crypto/event.hpp"
#include "core/json/describe.hpp"

namespace zuvo::crypto {

// The JSON form of a signed event as relays carry it: all seven fields required.
constexpr auto json_description(json::Type<SignedEvent>) {
    return json::record("Event", json::field("id", &SignedEvent::id),
                        json::field("pubkey", &SignedEvent::pubkey),
                        json::field("created_at", &SignedEvent::created_at),
                        json::field("kind", &SignedEvent::kind), json::field("tags", &SignedEvent::tags),
                        json::field("content", &SignedEvent::content), json::field("sig", &SignedEvent::sig));
}

}  // namespace zuvo::crypto
