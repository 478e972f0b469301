#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json/describe.hpp"

namespace zuvo::app::startup {

// What a staged sign-out asks for besides signing out: the record in the sign-out marker.
struct Choices {
    bool wipe = false;
    bool remove_agents = false;

    friend bool operator==(const Choices&, const Choices&) = default;

    static constexpr auto json_description =
        json::record("Choices", json::field("wipe", &Choices::wipe),
                     json::field("removeAgents", &Choices::remove_agents))
            .refuse_unknown_keys();
};

// Reads the marker's record: an object with exactly the members `wipe` and `removeAgents` (each
// once, both booleans), or the two-element array form in that order, with nothing but
// whitespace after it. The error text says what was wrong.
std::expected<Choices, std::string> read_choices(std::string_view text);

// The compact form that the sign-out writes: {"wipe":…,"removeAgents":…}.
std::string write_choices(const Choices& choices);

}  // namespace zuvo::app::startup
