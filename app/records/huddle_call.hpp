#pragma once

#include <optional>
#include <string>

#include "core/json/describe.hpp"

namespace zuvo::app::records {

// The `call` argument with which a huddle is opened: the huddle, its community, the viewer,
// the parent channel and, when known, the room.
struct Call {
    std::string id;
    std::string community;
    std::string viewer;
    std::string parent;
    std::optional<std::string> room;

    friend bool operator==(const Call&, const Call&) = default;

    static constexpr auto json_description =
        json::record("Call", json::field("id", &Call::id), json::field("community", &Call::community),
                     json::field("viewer", &Call::viewer), json::field("parent", &Call::parent),
                     json::field("room", &Call::room))
            .refuse_unknown_keys();
};

}  // namespace zuvo::app::records
