#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/secret.hpp"
#include "testing/relay/relay_media_store.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// What a community says about itself in its information document.
struct CommunityDescription {
    std::string name;
    std::string description;
    // The answer of "/api/join-policy": "open" lets anyone join.
    std::string join_policy = "open";
    // The staff API's origin, named as "admin_api" in the information document when not empty.
    std::string admin_api{};
    // Asked before the relay answers 404, for routes of further stand-ins.
    std::function<std::optional<ScriptedReply>(const RecordedRequest&)> further_routes{};
};

// A community relay on a TestRelay, for demos and end-to-end tests: the relay's HTTP side as a
// responder (the NIP-11 information document with the relay's own key in "self" and NIP-29 among
// its "supported_nips", the join policy, receipts for checked events posted to "/events", and
// "/query" answered from the relay's store, and optionally uploads and media) and seeds: NIP-29 channels
// (group metadata and member lists signed by the relay's key), profiles and messages, published into the
// relay's store.
class CommunityRelayPeer {
public:
    // Makes the relay's key and plugs the responder into the relay, which must outlive the peer.
    // With `media` the relay also takes uploads on "/upload" and serves them under "/media/"
    // from that store, which must outlive the relay's responder. With `git_projects` it serves the
    // bare repositories below that folder to git at "/git/<owner>/<dtag>.git", as a community
    // relay hosts its projects.
    // With `relay_secret` the relay keeps that key (a demo that returns to its community), else it
    // makes one.
    static std::expected<std::unique_ptr<CommunityRelayPeer>, std::string> attach(
        TestRelay& relay, CommunityDescription description, RelayMediaStore* media = nullptr,
        std::optional<std::filesystem::path> git_projects = std::nullopt,
        std::optional<SecretBytes> relay_secret = std::nullopt);
    const SecretBytes& relay_secret() const { return m_relay_secret; }

    const std::string& relay_key() const { return m_relay_key; }

    // A channel named `name` with the id `group` (a lowercase UUID), open to read and to join,
    // listing `members` (public keys).
    std::expected<void, std::string> add_channel(const std::string& group, const std::string& name,
                                                 const std::string& about,
                                                 const std::vector<std::string>& members);
    // A profile (kind 0) with the display name, signed by the person.
    std::expected<void, std::string> add_profile(const SecretBytes& person, const std::string& name);
    // A message (kind 9) in the channel, signed by the person.
    // `tags` follow the message's "h" tag (an "imeta" naming a file, for one).
    std::expected<nlohmann::json, std::string> add_message(const SecretBytes& person,
                                                           const std::string& group,
                                                           const std::string& content,
                                                           std::uint64_t created_at,
                                                           std::vector<std::vector<std::string>> tags = {});

    // Signs an event; public for seeds of other kinds.
    std::expected<nlohmann::json, std::string> sign(const SecretBytes& secret_key, std::uint16_t kind,
                                                    std::vector<std::vector<std::string>> tags,
                                                    std::string content, std::uint64_t created_at);

private:
    CommunityRelayPeer(TestRelay& relay, SecretBytes relay_secret, std::string relay_key);
    std::expected<void, std::string> publish(std::expected<nlohmann::json, std::string> event);

    TestRelay& m_relay;
    SecretBytes m_relay_secret;
    std::string m_relay_key;
};

}  // namespace zuvo::testing
