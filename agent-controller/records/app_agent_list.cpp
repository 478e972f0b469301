/*
 * Decodes app-agent lists from text or from a parsed tree, merges the identity and membership
 * lists, and writes a list back as text. The text functions first try to read records directly and
 * fall back to parsing a tree, which the tree functions then decode; both file forms end in
 * decode_app_agent_list. Every decoding failure gives the same malformed text, whichever step
 * found it.
 */
#include "agent-controller/records/app_agent_list.hpp"

#include <map>
#include <set>

#include "core/json/json.hpp"

namespace zuvo::agent_controller::records {
namespace {

constexpr std::string_view adopted_key = "adopted";

std::unexpected<std::string> malformed_app_agents() {
    return std::unexpected(std::string(malformed_app_agents_text));
}

bool is_older_form(const nlohmann::json& tree) {
    // Exactly these two keys are accepted, so an object with a third one is refused. The presence
    // checks must precede the lookups below, because operator[] on a const tree requires the key
    // to exist.
    if (!tree.is_object() || tree.size() != 2 || !tree.contains("version") || !tree.contains("agents")) {
        return false;
    }
    const nlohmann::json& version = tree["version"];
    // An integer only: 2.0 is a float in the tree and does not count.
    return version.is_number_integer() && version.get<std::int64_t>() == 2 && tree["agents"].is_array();
}

}  // namespace

std::expected<std::vector<AppAgent>, std::string> decode_app_agent_list(nlohmann::json list) {
    if (!list.is_array()) {
        return malformed_app_agents();
    }
    // The list is the function's own copy, so keys can be erased in place. Elements that are not
    // objects are passed over here and left to read_value to judge.
    for (nlohmann::json& element : list) {
        if (!element.is_object()) {
            continue;
        }
        const auto adopted = element.find(adopted_key);
        if (adopted == element.end()) {
            continue;
        }
        // Only a boolean is dropped; "adopted": "yes" or "adopted": null refuses the whole list.
        if (!adopted->is_boolean()) {
            return malformed_app_agents();
        }
        element.erase(adopted);
    }
    auto agents = json::read_value<std::vector<AppAgent>>(list);
    if (!agents) {
        return malformed_app_agents();
    }
    return agents;
}

std::expected<IdentitiesFile, std::string> decode_identities_file(nlohmann::json tree) {
    if (tree.is_array()) {
        auto agents = decode_app_agent_list(std::move(tree));
        if (!agents) {
            return std::unexpected(agents.error());
        }
        return IdentitiesFile{std::move(*agents), false};
    }
    if (!is_older_form(tree)) {
        return malformed_app_agents();
    }
    auto agents = decode_app_agent_list(std::move(tree["agents"]));
    if (!agents) {
        return std::unexpected(agents.error());
    }
    // An entry whose home is its own relay loses the home, while one joined from another community
    // keeps it. An unset home never equals the relay, so it stays unset.
    for (AppAgent& agent : *agents) {
        if (agent.home == agent.relay) {
            agent.home.reset();
        }
    }
    return IdentitiesFile{std::move(*agents), true};
}

std::expected<std::vector<AppAgent>, std::string> decode_app_agent_list_text(std::string_view text) {
    // A failed direct read is not yet a refusal: a list with an "adopted" key can fail here and
    // still be accepted through the tree.
    if (auto direct = json::read_text<std::vector<AppAgent>>(text)) {
        return std::move(*direct);
    }
    auto tree = json::parse(text);
    if (!tree) {
        return malformed_app_agents();
    }
    return decode_app_agent_list(std::move(*tree));
}

std::expected<IdentitiesFile, std::string> decode_identities_text(std::string_view text) {
    // The older form is an object, so a direct read as an array can only be the current form.
    if (auto direct = json::read_text<std::vector<AppAgent>>(text)) {
        return IdentitiesFile{std::move(*direct), false};
    }
    auto tree = json::parse(text);
    if (!tree) {
        return malformed_app_agents();
    }
    return decode_identities_file(std::move(*tree));
}

std::vector<AppAgent> merge_app_agent_lists(std::vector<AppAgent> identities,
                                            std::vector<AppAgent> memberships) {
    // Indexed once, as the list is read before every agent request and may hold thousands.
    // The views point into `identities`, which is reserved first so that appending never moves them.
    identities.reserve(identities.size() + memberships.size());
    using MembershipKey = std::pair<std::string_view, std::string_view>;
    // Deleted entries count as held, so a deleted identity still keeps out a membership with the
    // same key and relay. Only entries that are not deleted enter live_home, and for a repeated
    // pair try_emplace keeps the first.
    std::set<MembershipKey> held;
    std::map<MembershipKey, std::size_t> live_home;
    for (std::size_t index = 0; index < identities.size(); ++index) {
        const AppAgent& entry = identities[index];
        held.emplace(entry.pubkey, entry.relay);
        if (!entry.deleted) {
            live_home.try_emplace(MembershipKey(entry.pubkey, entry.relay), index);
        }
    }
    for (AppAgent& membership : memberships) {
        if (held.contains(MembershipKey(membership.pubkey, membership.relay))) {
            continue;
        }
        if (membership.home) {
            // The lookup pairs the key with the home, not with the membership's own relay. If key
            // K is live on relay A under the name "Bo", a membership of K on relay B with home A
            // becomes "Bo" too. Without a live home entry the membership keeps its own name and
            // type.
            const auto home = live_home.find(MembershipKey(membership.pubkey, *membership.home));
            if (home != live_home.end()) {
                membership.name = identities[home->second].name;
                membership.type = identities[home->second].type;
            }
        }
        identities.push_back(std::move(membership));
    }
    return identities;
}

std::string encode_app_agent_list(const std::vector<AppAgent>& agents) {
    return json::write(agents, json::Layout::Pretty);
}

}  // namespace zuvo::agent_controller::records
