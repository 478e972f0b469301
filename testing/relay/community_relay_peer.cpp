/*
 * Makes a TestRelay answer HTTP as a community relay and fills its store with signed seed events.
 * attach() settles the relay's key, installs a responder that picks an answer by method and
 * target, and returns the peer that holds the same key. The add_ methods build tags and content,
 * pass them through sign() and hand the result to the relay; errors come back as texts in
 * std::expected.
 */
#include "testing/relay/community_relay_peer.hpp"

#include "core/crypto/event_signing.hpp"
#include "core/json/parse.hpp"
#include "platform/system_random_source.hpp"
#include "testing/generated_key.hpp"
#include "testing/git_server/test_git_server.hpp"
#include "testing/relay/direct_message_rooms.hpp"
#include "testing/relay/nostr_event_check.hpp"
#include "testing/relay/publish_receipt.hpp"

namespace zuvo::testing {
namespace {

// 1 << 20 is 1,048,576, the size limit that sign() passes on for every seed event.
constexpr std::size_t community_event_size_limit = 1 << 20;

// Refusals carry an empty id because no checked id exists yet. The check has to come before the
// kind is looked at: DirectMessageRooms reads the event's fields with at(), which throws when one
// is absent.
ScriptedReply answer_community_publish(const RecordedRequest& request, DirectMessageRooms& rooms) {
    const auto event = json::parse(request.body);
    if (!event) {
        return publish_receipt_reply(400, "", false, "invalid: the body is not JSON");
    }
    const auto checked = read_checked_nostr_event(*event);
    if (!checked) {
        return publish_receipt_reply(400, "", false, checked.error());
    }
    if (checked->kind == DirectMessageRooms::request_kind) {
        return rooms.answer(*event);
    }
    return publish_receipt_reply(200, checked->id, true, "");
}

ScriptedReply answer_community_query(const TestRelay& relay, const RecordedRequest& request) {
    const auto filters = json::parse(request.body);
    // A lone filter object is refused too: {"kinds":[9]} gets 400, while [{"kinds":[9]}] is passed
    // to the relay as a vector of one filter.
    if (!filters || !filters->is_array()) {
        return ScriptedReply::with_body(400, R"({"error":"a query is an array of filters"})");
    }
    const nlohmann::json answer = relay.query(filters->get<std::vector<nlohmann::json>>());
    return ScriptedReply::with_body(200, answer.dump());
}

}  // namespace

std::expected<std::unique_ptr<CommunityRelayPeer>, std::string> CommunityRelayPeer::attach(
    TestRelay& relay, CommunityDescription description, RelayMediaStore* media,
    std::optional<std::filesystem::path> git_projects, std::optional<SecretBytes> relay_secret) {
    // The key comes first because the information document names it. A secret that was passed in
    // is moved from here, and a failure returns before the responder is installed.
    auto relay_key = relay_secret ? key_of_secret(std::move(*relay_secret)) : generate_key();
    if (!relay_key) {
        return std::unexpected(std::move(relay_key.error()));
    }
    const std::string& key = relay_key->public_key;
    // nlohmann::json reads a braced list of pairs that start with strings as an object; the list
    // of numbers under "supported_nips" stays an array.
    nlohmann::json document = {
        {"name", description.name},
        {"description", description.description},
        {"pubkey", key},
        {"self", key},
        {"supported_nips", {1, 11, 29, 42}},
        {"software", "zuvo test relay"},
    };
    // Without a staff API the field is left out of the document, not sent as an empty string.
    if (!description.admin_api.empty()) {
        document["admin_api"] = description.admin_api;
    }
    const nlohmann::json policy = {{"policy", description.join_policy}};
    // The closure outlives this call, so it owns what it needs: both documents are dumped to text
    // once, and the rooms get their own copy of the secret. DirectMessageRooms holds a mutex and
    // cannot be copied, so a shared_ptr carries it, which also keeps its channels from one request
    // to the next. The relay and `media` are merely referred to.
    relay.set_responder(
        [&relay, media, rooms = std::make_shared<DirectMessageRooms>(relay, relay_key->secret),
         git_projects = std::move(git_projects), git_modes = std::make_shared<TestGitServer::Modes>(),
         document = document.dump(), policy = policy.dump(), further = std::move(description.further_routes),
         origin = "https://127.0.0.1:" + std::to_string(relay.port())](const RecordedRequest& request) {
            if (request.method == "GET" && request.target == "/") {
                return ScriptedReply::with_body(200, document, "application/nostr+json");
            }
            if (request.method == "GET" && request.target == "/api/join-policy") {
                return ScriptedReply::with_body(200, policy);
            }
            if (request.method == "POST" && request.target == "/events") {
                return answer_community_publish(request, *rooms);
            }
            if (request.method == "POST" && request.target == "/query") {
                return answer_community_query(relay, request);
            }
            // Without a media store this test and the next one fail, and such requests fall
            // through to `further` and then to the 404.
            if (media && request.method == "PUT" && request.target == "/upload") {
                return media->take_upload(request, origin);
            }
            if (media && request.target.starts_with("/media/")) {
                return media->answer(request);
            }
            if (git_projects && request.target.starts_with("/git/")) {
                return git_http_backend_reply(*git_projects, *git_modes, request);
            }
            // Asked last, so further routes cannot replace a built-in one that matched; an empty
            // optional from them leads to the 404.
            if (further) {
                if (auto answered = further(request)) {
                    return std::move(*answered);
                }
            }
            return ScriptedReply::with_body(404, R"({"error":"not found"})");
        });
    // The constructor is private, so std::make_unique could not call it. The key's parts are moved
    // out at the very end because `key` refers into relay_key and the closure above copies the
    // secret.
    return std::unique_ptr<CommunityRelayPeer>(
        new CommunityRelayPeer(relay, std::move(relay_key->secret), std::move(relay_key->public_key)));
}

CommunityRelayPeer::CommunityRelayPeer(TestRelay& relay, SecretBytes relay_secret, std::string relay_key)
    : m_relay(relay), m_relay_secret(std::move(relay_secret)), m_relay_key(std::move(relay_key)) {}

std::expected<nlohmann::json, std::string> CommunityRelayPeer::sign(
    const SecretBytes& secret_key, std::uint16_t kind, std::vector<std::vector<std::string>> tags,
    std::string content, std::uint64_t created_at) {
    // Signing needs randomness, so signing the same seed twice need not give the same signature.
    platform::SystemRandomSource random;
    auto event =
        crypto::sign_event(secret_key.bytes(), {created_at, kind, std::move(tags), std::move(content)},
                           community_event_size_limit, random);
    if (!event) {
        return std::unexpected("The seed event could not be signed");
    }
    return crypto::signed_event_json(*event);
}

// Takes the result of sign() as it is, so calls can be nested: a signing error is passed on and
// nothing reaches the relay.
std::expected<void, std::string> CommunityRelayPeer::publish(
    std::expected<nlohmann::json, std::string> event) {
    if (!event) {
        return std::unexpected(std::move(event.error()));
    }
    return m_relay.publish(std::move(*event));
}

// Publishes two events tied together by the same "d" tag. The member list follows once the
// metadata is accepted; if the list then fails, the metadata stays published.
std::expected<void, std::string> CommunityRelayPeer::add_channel(const std::string& group,
                                                                 const std::string& name,
                                                                 const std::string& about,
                                                                 const std::vector<std::string>& members) {
    // A fixed time shared by both events; a second call for the same group is therefore no newer
    // than the first.
    constexpr std::uint64_t seeded_at = 1'700'000'000;
    auto metadata =
        sign(m_relay_secret, 39000, {{"d", group}, {"name", name}, {"about", about}, {"public"}, {"open"}},
             "", seeded_at);
    if (auto published = publish(std::move(metadata)); !published) {
        return published;
    }
    // For group "g" and members "a" and "b" the tags become {"d","g"}, {"p","a"}, {"p","b"}; with
    // no members the "d" tag stands alone.
    std::vector<std::vector<std::string>> member_tags{{"d", group}};
    for (const std::string& member : members) {
        member_tags.push_back({"p", member});
    }
    return publish(sign(m_relay_secret, 39002, std::move(member_tags), "", seeded_at));
}

std::expected<void, std::string> CommunityRelayPeer::add_profile(const SecretBytes& person,
                                                                 const std::string& name) {
    // Built as JSON and dumped, not pasted together, so quotes in a name are escaped.
    const nlohmann::json profile = {{"name", name}, {"display_name", name}};
    return publish(sign(person, 0, {}, profile.dump(), 1'700'000'000));
}

std::expected<nlohmann::json, std::string> CommunityRelayPeer::add_message(
    const SecretBytes& person, const std::string& group, const std::string& content, std::uint64_t created_at,
    std::vector<std::vector<std::string>> tags) {
    // The "h" tag goes in front of the caller's: one "imeta" tag gives "h", then "imeta".
    tags.insert(tags.begin(), {"h", group});
    auto message = sign(person, 9, std::move(tags), content, created_at);
    if (!message) {
        return message;
    }
    // Publishes from an lvalue and not through publish(), which consumes its argument, because the
    // signed event is still to be returned to the caller.
    if (auto published = m_relay.publish(*message); !published) {
        return std::unexpected(std::move(published.error()));
    }
    return message;
}

}  // namespace zuvo::testing
