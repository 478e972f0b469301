#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/describe.hpp"

namespace zuvo::agent_controller::records {

// The profile last published for an agent in one community.
struct Published {
    std::string name;
    std::optional<std::string> picture;
    std::optional<std::string> about;
    std::uint64_t created_at = 0;

    friend bool operator==(const Published&, const Published&) = default;

    static constexpr auto json_description =
        json::record("Published", json::field("name", &Published::name),
                     json::field("picture", &Published::picture).omitted_when_absent(),
                     json::field("about", &Published::about).omitted_when_absent(),
                     json::field("createdAt", &Published::created_at))
            .refuse_unknown_keys();
};

// One agent hosted on this device as a member of one community. Optional texts and the profile are
// left out when absent and the flags when false, so a written flag is always true.
struct AppAgent {
    std::string pubkey;
    std::string relay;
    std::string owner;
    std::string auth;
    std::string type;
    std::string name;
    std::optional<std::string> picture;
    std::optional<std::string> about;
    std::optional<Published> profile;
    bool deleted = false;
    bool deleting = false;
    std::optional<std::string> home;
    bool joining = false;

    friend bool operator==(const AppAgent&, const AppAgent&) = default;

    // Neither joining nor deleted; a membership being removed is still live.
    [[nodiscard]] bool live() const { return !deleted && !joining; }

    static constexpr auto json_description =
        json::record("AppAgent", json::field("pubkey", &AppAgent::pubkey),
                     json::field("relay", &AppAgent::relay), json::field("owner", &AppAgent::owner),
                     json::field("auth", &AppAgent::auth), json::field("type", &AppAgent::type).defaulted(),
                     json::field("name", &AppAgent::name).defaulted(),
                     json::field("picture", &AppAgent::picture).omitted_when_absent(),
                     json::field("about", &AppAgent::about).omitted_when_absent(),
                     json::field("profile", &AppAgent::profile).omitted_when_absent(),
                     json::field("deleted", &AppAgent::deleted).defaulted().omitted_when_false(),
                     json::field("deleting", &AppAgent::deleting).defaulted().omitted_when_false(),
                     json::field("home", &AppAgent::home).omitted_when_absent(),
                     json::field("joining", &AppAgent::joining).defaulted().omitted_when_false())
            .refuse_unknown_keys();
};

}  // namespace zuvo::agent_controller::records
