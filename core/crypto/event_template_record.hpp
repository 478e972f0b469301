#pragma once

#include "core/crypto/event.hpp"
#include "core/json/describe.hpp"

namespace zuvo::crypto {

// The JSON form of an unsigned event: all four fields required, unknown keys refused; the array
// form holds them in this order.
constexpr auto json_description(json::Type<EventTemplate>) {
    return json::record("EventTemplate", json::field("created_at", &EventTemplate::created_at),
                        json::field("kind", &EventTemplate::kind), json::field("tags", &EventTemplate::tags),
                        json::field("content", &EventTemplate::content))
        .refuse_unknown_keys();
}

}  // namespace zuvo::crypto
