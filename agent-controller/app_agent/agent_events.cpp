/*
 * Signs the events an agent publishes: its profile, general events of permitted kinds, and memory
 * entries. Profile and general events get the owner attestation as their last tag, and that step
 * also checks the key against the membership. The profile has its own function because its kind is
 * not in the permitted list. `agent_profile_is_current` compares the record with the profile noted
 * in it, which tells whether a new profile event is needed.
 */
#include "agent-controller/app_agent/agent_events.hpp"

#include <algorithm>
#include <array>

#include "agent-controller/app_agent/agent_authorizations.hpp"
#include "agent-controller/app_agent/agent_name.hpp"
#include "agent-controller/secret/agent_signing.hpp"
#include "agent-controller/secret/memory_event.hpp"
#include "core/expected_macros.hpp"
#include "core/json/writer.hpp"

namespace zuvo::agent_controller::app_agent {
namespace {

constexpr std::uint16_t profile_kind = 0;
constexpr std::size_t content_limit = 65'536;
constexpr std::size_t tag_count_limit = 256;
constexpr std::size_t tag_size_limit = 4096;

// Must stay in ascending order, because the lookup is a binary search. The size must match as
// well: a larger one would fill the end with zeros, breaking the order.
constexpr std::array<std::uint16_t, 17> permitted_kinds = {
    5, 7, 9, 9000, 9001, 9002, 9007, 9008, 9021, 9022, 20002, 30023, 30617, 40003, 40100, 41010, 45010,
};

// Sizes are in bytes and the limits themselves still pass. A tag counts the sum of its elements,
// so {"t", "news"} is 5, and a tag without elements is refused.
bool fits_size_limits(std::string_view content, const std::vector<crypto::Tag>& tags) {
    if (content.size() > content_limit || tags.size() > tag_count_limit) {
        return false;
    }
    return std::ranges::all_of(tags, [](const crypto::Tag& tag) {
        std::size_t size = 0;
        for (const std::string& element : tag) {
            size += element.size();
        }
        return !tag.empty() && size <= tag_size_limit;
    });
}

// The profile content with its members in name order.
std::string profile_content(const records::AppAgent& agent) {
    std::string content;
    json::Writer writer(content);
    writer.open_object();
    // `about` is optional, so the first member is not known in advance; the flag tells the writer
    // which item opens the object.
    bool first = true;
    const auto member = [&](std::string_view key) {
        writer.next_item(first);
        first = false;
        writer.write_key(key);
    };
    if (agent.about) {
        member("about");
        writer.write_string(*agent.about);
    }
    member("bot");
    writer.write_boolean(true);
    member("name");
    writer.write_string(agent.name);
    if (agent.picture) {
        member("picture");
        writer.write_string(*agent.picture);
    }
    writer.close_object(false);
    return content;
}

}  // namespace

bool is_permitted_agent_kind(std::uint16_t kind) {
    return std::ranges::binary_search(permitted_kinds, kind);
}

std::expected<crypto::SignedEvent, std::string> agent_profile_event(const records::AppAgent& agent,
                                                                    const secret::AgentKey& key,
                                                                    const secret::WallClock& clock) {
    // Only the verdict matters here; the content carries `agent.name` as it stands in the record.
    ZUVO_RETURN_IF_ERROR(check_agent_name(agent.name));
    std::string content = profile_content(agent);
    ZUVO_ASSIGN_OR_RETURN(auto tags, append_owner_authorization(agent, key.pubkey, {}));
    // Stays empty when the record holds no profile; otherwise the signer gets the time of the
    // earlier one along with the clock.
    std::optional<std::uint64_t> earlier;
    if (agent.profile) {
        earlier = agent.profile->created_at;
    }
    return secret::sign_agent_event_with_key(key, profile_kind, std::move(content), std::move(tags), earlier,
                                             clock);
}

// Without a noted profile the answer is false. An absent picture or about equals only another
// absent one, so removing either also makes the profile outdated.
bool agent_profile_is_current(const records::AppAgent& agent) {
    return agent.profile && agent.profile->name == agent.name && agent.profile->picture == agent.picture &&
           agent.profile->about == agent.about;
}

std::expected<crypto::SignedEvent, std::string> sign_agent_event(const records::AppAgent& agent,
                                                                 const secret::AgentKey& key,
                                                                 std::uint16_t kind, std::string content,
                                                                 std::vector<crypto::Tag> tags,
                                                                 const secret::WallClock& clock) {
    if (!is_permitted_agent_kind(kind)) {
        return std::unexpected(std::string(unpermitted_kind_text));
    }
    // Measured before the attestation is added, so 256 caller tags pass and the signed event
    // carries 257.
    if (!fits_size_limits(content, tags)) {
        return std::unexpected(std::string(agent_event_too_large_text));
    }
    ZUVO_ASSIGN_OR_RETURN(auto signed_tags, append_owner_authorization(agent, key.pubkey, std::move(tags)));
    return secret::sign_agent_event_now(key, kind, std::move(content), std::move(signed_tags), clock);
}

std::expected<crypto::SignedEvent, std::string> agent_memory_request(
    const records::AppAgent& agent, const secret::AgentKey& key, std::string_view address,
    std::string_view value, std::uint64_t after, const secret::AgentSources& sources) {
    // Checked directly, since this path does not go through `append_owner_authorization`.
    ZUVO_RETURN_IF_ERROR(check_agent_identity(agent, key.pubkey));
    ZUVO_ASSIGN_OR_RETURN(const secret::AgentTime now, secret::read_agent_clock(sources.clock));
    // The timestamp is worked out from both the clock reading and `after`, not from the clock
    // alone.
    return secret::agent_memory_event(key, agent.owner, address, value,
                                      secret::stamp_after(now.seconds, after), sources.random);
}

}  // namespace zuvo::agent_controller::app_agent
