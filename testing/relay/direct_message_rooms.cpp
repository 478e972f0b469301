/*
 * Gives each distinct set of people one direct-message channel. answer() collects the set from the
 * request and turns the outcome of open() into a receipt; open() looks the set up or signs two
 * events and puts them into the relay. A channel is remembered once both events are accepted.
 */
#include "testing/relay/direct_message_rooms.hpp"

#include "core/crypto/event_signing.hpp"
#include "platform/random_bytes.hpp"
#include "platform/system_random_source.hpp"
#include "testing/relay/publish_receipt.hpp"

namespace zuvo::testing {
namespace {

constexpr std::size_t room_event_size_limit = 1 << 16;

std::uint64_t now_seconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

}  // namespace

DirectMessageRooms::DirectMessageRooms(TestRelay& relay, SecretBytes relay_secret)
    : m_relay(relay), m_relay_secret(std::move(relay_secret)) {}

ScriptedReply DirectMessageRooms::answer(const nlohmann::json& request) {
    const nlohmann::json& id = request.at("id");
    // The sender counts as a member, and the set sorts and drops duplicates: A naming B and B
    // naming A both give {A, B}, hence the same channel.
    std::set<std::string> members{request.at("pubkey").get<std::string>()};
    for (const nlohmann::json& tag : request.at("tags")) {
        // A tag counts when it has exactly two elements; a "p" tag with a third one is passed
        // over.
        if (tag.size() == 2 && tag[0] == "p" && tag[1].is_string()) {
            members.insert(tag[1].get<std::string>());
        }
    }
    // Reached when nobody is named or the sender names just themselves.
    if (members.size() < 2) {
        return publish_receipt_reply(400, id, false, "invalid: a direct message names another person");
    }
    const auto room = open(members);
    if (!room) {
        return publish_receipt_reply(500, id, false, "error: " + room.error());
    }
    return publish_receipt_reply(200, id, true, "response:" + nlohmann::json{{"channel_id", *room}}.dump());
}

std::expected<std::string, std::string> DirectMessageRooms::open(const std::set<std::string>& members) {
    // Held until the channel is remembered, so two requests for the same people cannot both create
    // one.
    const std::lock_guard lock(m_mutex);
    if (const auto known = m_rooms.find(members); known != m_rooms.end()) {
        return known->second;
    }
    auto group = platform::random_uuid_version4();
    if (!group) {
        return std::unexpected("no channel id could be drawn");
    }
    // The description lists the members too, so a client that reads it first knows who is in it.
    std::vector<std::vector<std::string>> description{{"d", *group}, {"private"}, {"closed"}, {"t", "dm"}};
    std::vector<std::vector<std::string>> list{{"d", *group}};
    for (const std::string& member : members) {
        description.push_back({"p", member});
        list.push_back({"p", member});
    }
    platform::SystemRandomSource random;
    const std::uint64_t created_at = now_seconds();
    // The description goes in before the member list, and both carry the same time.
    for (const auto& [kind, tags] : {std::pair{std::uint16_t{39000}, std::move(description)},
                                     std::pair{std::uint16_t{39002}, std::move(list)}}) {
        auto event = crypto::sign_event(m_relay_secret.bytes(), {created_at, kind, tags, ""},
                                        room_event_size_limit, random);
        if (!event) {
            return std::unexpected("the channel could not be signed");
        }
        if (auto accepted = m_relay.accept_on_relay_thread(crypto::signed_event_json(*event)); !accepted) {
            return std::unexpected(std::move(accepted.error()));
        }
    }
    // Errors return before this line, so a later request from the same people draws a new id and
    // tries again.
    m_rooms.emplace(members, *group);
    return *group;
}

}  // namespace zuvo::testing
