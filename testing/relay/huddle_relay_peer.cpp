/*
 * Plays a relay's HTTP side from one State, shared under its mutex by the test's calls and the
 * responder. A test fills it with list_member and answer_kind, the responder reads and extends it
 * as requests arrive, and the getters hand back copies made under the lock. The responder holds
 * the State by shared pointer, so it still works after the peer object is gone.
 */
#include "testing/relay/huddle_relay_peer.hpp"

#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "core/text/hex.hpp"
#include "testing/relay/publish_receipt.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::testing {
namespace {

// The same fixed key gives relay_key() and signs the member lists, so a list's signature verifies
// under the key the information document names.
std::vector<std::uint8_t> relay_secret_key() {
    return *text::hex_decode("3b2bd0c7b9a9f1e5d5c7c21fd6d2d8b0a1b3c5d7e9f1a3b5c7d9e1f3a5b7c9d1");
}

}  // namespace

struct HuddleRelayPeer::State {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> members;
    std::map<std::uint16_t, ScriptedReply> kind_replies;
    std::vector<nlohmann::json> posted;
    std::vector<nlohmann::json> queries;
    SeededRandomSource random{7};
    // Raised before each list is signed, so the first list carries 1'700'000'001 and a later one
    // is newer than those before it.
    std::uint64_t list_time = 1'700'000'000;
};

HuddleRelayPeer::HuddleRelayPeer()
    : m_relay_key(*crypto::public_key_hex(relay_secret_key())), m_state(std::make_shared<State>()) {}

void HuddleRelayPeer::list_member(const std::string& group, const std::string& member) {
    const std::lock_guard lock(m_state->mutex);
    m_state->members[group].push_back(member);
}

void HuddleRelayPeer::answer_kind(std::uint16_t kind, ScriptedReply reply) {
    const std::lock_guard lock(m_state->mutex);
    m_state->kind_replies.insert_or_assign(kind, std::move(reply));
}

std::vector<nlohmann::json> HuddleRelayPeer::posted_events() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->posted;
}

std::vector<nlohmann::json> HuddleRelayPeer::queries() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->queries;
}

RelayResponder HuddleRelayPeer::responder() {
    return [state = m_state, relay_key = m_relay_key](const RecordedRequest& request) -> ScriptedReply {
        const std::lock_guard lock(state->mutex);
        if (request.method == "GET" && request.target == "/") {
            const nlohmann::json document = {{"name", "test relay"}, {"self", relay_key}};
            return ScriptedReply::with_body(200, document.dump(), "application/nostr+json");
        }
        // Parsing without exceptions gives a discarded value for a bad body, which is neither
        // object nor array, so the request falls through to the 404.
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (request.method == "POST" && request.target == "/events" && body.is_object()) {
            state->posted.push_back(body);
            const auto kind = body.value("kind", 0);
            // Looked up after the event is recorded but before member handling: a scripted reply
            // to kind 9000 leaves the event in posted_events() and the member list as it was.
            if (const auto reply = state->kind_replies.find(kind); reply != state->kind_replies.end()) {
                return reply->second;
            }
            if (kind == 9000) {
                std::string group;
                std::string member;
                // For example, the tags [["h","g1"],["p","ab"]] list "ab" under "g1".
                for (const auto& tag : body.at("tags")) {
                    (tag.at(0) == "h" ? group : member) = tag.at(1).get<std::string>();
                }
                state->members[group].push_back(member);
            }
            return publish_receipt_reply(200, body.at("id"), true, "");
        }
        if (request.method == "POST" && request.target == "/query" && body.is_array()) {
            state->queries.push_back(body);
            nlohmann::json lists = nlohmann::json::array();
            for (const auto& filter : body) {
                const std::string group = filter.at("#d").at(0).get<std::string>();
                const auto listed = state->members.find(group);
                // A group without listed members adds nothing to the answer, so asking for unknown
                // groups alone gives an empty array with status 200.
                if (listed == state->members.end()) {
                    continue;
                }
                crypto::EventTemplate list{++state->list_time, 39002, {{"d", group}}, ""};
                for (const std::string& member : listed->second) {
                    list.tags.push_back({"p", member});
                }
                auto signed_list =
                    crypto::sign_event(relay_secret_key(), std::move(list), 1 << 20, state->random);
                lists.push_back(crypto::signed_event_json(*signed_list));
            }
            return ScriptedReply::with_body(200, lists.dump());
        }
        return ScriptedReply::with_body(404, R"({"error":"not found"})");
    };
}

}  // namespace zuvo::testing
