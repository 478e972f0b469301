#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/json/describe.hpp"

namespace zuvo::app::records {

// One membership of an agent hosted on this device as the interface sees it: the agent's owner
// attestation, about text and published profile stay behind.
struct AppAgentView {
    std::string pubkey;
    std::string relay;
    std::string owner;
    std::string type;
    std::string name;
    std::optional<std::string> picture;
    bool deleted = false;
    bool deleting = false;
    std::optional<std::string> home;
    bool joining = false;

    friend bool operator==(const AppAgentView&, const AppAgentView&) = default;

    static constexpr auto json_description =
        json::record("AppAgentView", json::field("pubkey", &AppAgentView::pubkey),
                     json::field("relay", &AppAgentView::relay), json::field("owner", &AppAgentView::owner),
                     json::field("type", &AppAgentView::type), json::field("name", &AppAgentView::name),
                     json::field("picture", &AppAgentView::picture).omitted_when_absent(),
                     json::field("deleted", &AppAgentView::deleted),
                     json::field("deleting", &AppAgentView::deleting).defaulted().omitted_when_false(),
                     json::field("home", &AppAgentView::home).omitted_when_absent(),
                     json::field("joining", &AppAgentView::joining).defaulted().omitted_when_false());
};

// Appends the view as one compact object, keys in the order above.
void write_app_agent_view(std::string& out, const AppAgentView& view);

std::string encode_app_agent_view(const AppAgentView& view);
std::string encode_app_agent_views(std::span<const AppAgentView> views);

}  // namespace zuvo::app::records
