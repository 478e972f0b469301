#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/demo/demo_people.hpp"
#include "testing/relay/community_relay_peer.hpp"
#include "testing/relay/relay_media_store.hpp"

namespace zuvo::testing::demo {

using ImetaTag = std::vector<std::string>;

// Files the demo's messages carry, made alike at every start (so that their names, the digests of
// their bytes, stay those the kept messages name) and kept in `media`, served from `host`.
std::vector<ImetaTag> keep_demo_pictures(RelayMediaStore& media, const std::string& host, int count);
ImetaTag keep_demo_voice_note(RelayMediaStore& media, const std::string& host);

// The channels "general", "design" and "announcements" of the people (the first is the demo
// person), with a few messages of the other two; gives the channels' ids by name.
std::expected<std::map<std::string, std::string>, std::string> seed_community(
    CommunityRelayPeer& community, const std::vector<const DemoPerson*>& people);

// What the demo shows beyond the tests' seed: a thread and a mention of the demo person in
// "general", a picture and a voice note in "design", their files kept in `media`.
std::expected<void, std::string> seed_conversations(CommunityRelayPeer& community, RelayMediaStore& media,
                                                    const std::string& host,
                                                    const std::vector<const DemoPerson*>& people,
                                                    const std::map<std::string, std::string>& channels);

// A project of `owner`: its repository below `projects` (a read-me, folders, a few commits),
// served by the relay to git, and its announcement linked to `channel`, with a message there that
// refers to it. Gives the repository's head commit.
std::expected<std::string, std::string> seed_project(TestRelay& relay, CommunityRelayPeer& community,
                                                     const std::filesystem::path& projects,
                                                     const DemoPerson& owner, const std::string& dtag,
                                                     const std::string& channel);

// A channel named "busy" with `messages` messages of the people after the first, every
// `messages / images`-th carrying a picture kept in `media`; gives the channel's id.
std::expected<std::string, std::string> seed_busy_channel(CommunityRelayPeer& community,
                                                          RelayMediaStore& media, const std::string& host,
                                                          const std::vector<const DemoPerson*>& people,
                                                          int messages, int images);

// A direct-message channel of the two, as the relay makes one, with a short conversation; gives its id.
std::expected<std::string, std::string> seed_direct_messages(TestRelay& relay, CommunityRelayPeer& community,
                                                             const DemoPerson& person,
                                                             const DemoPerson& other);

// The channels "lobby" and "showcase" of a second community, with a few messages.
std::expected<std::map<std::string, std::string>, std::string> seed_second_community(
    CommunityRelayPeer& community, const std::vector<const DemoPerson*>& people);

}  // namespace zuvo::testing::demo
