/*
 * Fills the demo relays with people, channels, messages, media, a git project and direct messages.
 * The functions first create what later events refer to: profiles and channels before messages, a
 * stored file before the tag that names it, a thread's root before its replies. Seeded people are
 * addressed by position, with the demo person at 0 and the other authors after it. Times are given
 * as minutes before now, so the history looks recent whenever it is seeded. The first failure ends
 * a function with its error, and what was added before it stays.
 */
#include "testing/demo/demo_seeds.hpp"

#include <algorithm>

#include "core/crypto/hashing.hpp"
#include "core/text/hex.hpp"
#include "testing/git_server/test_git_server.hpp"
#include "testing/plugin_icons.hpp"
#include "testing/tone_wav.hpp"

namespace zuvo::testing::demo {
namespace {

std::string digest_hex(const std::string& bytes) {
    return text::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

// Stores the bytes under their SHA-256 digest plus the extension and returns the tag that
// describes them. Equal bytes therefore get the same name, and the x entry can be checked against
// the download. The shown name goes into the tag alone and plays no part in the address.
ImetaTag keep_file(RelayMediaStore& media, const std::string& host, const std::string& bytes,
                   const std::string& content_type, const std::string& extension,
                   const std::string& shown_name) {
    const std::string digest = digest_hex(bytes);
    const std::string name = digest + extension;
    media.add(name, testing::stored_media(bytes, content_type));
    return {"imeta",       "url https://" + host + "/media/" + name, "m " + content_type,
            "x " + digest, "size " + std::to_string(bytes.size()),   "name " + shown_name};
}

std::vector<std::string> member_keys(const std::vector<const DemoPerson*>& people) {
    std::vector<std::string> members;
    for (const DemoPerson* someone : people) {
        members.push_back(someone->key);
    }
    return members;
}

// Stops at the first profile that is refused; the ones before it remain.
std::expected<void, std::string> add_profiles(CommunityRelayPeer& community,
                                              const std::vector<const DemoPerson*>& people) {
    for (const DemoPerson* someone : people) {
        if (auto added = community.add_profile(someone->secret, someone->name); !added) {
            return added;
        }
    }
    return {};
}

}  // namespace

std::vector<ImetaTag> keep_demo_pictures(RelayMediaStore& media, const std::string& host, int count) {
    std::vector<ImetaTag> pictures;
    for (int index = 0; index < count; ++index) {
        // The width grows with the index so that the files differ, and with them their digests and
        // addresses. Three pictures are 320, 321 and 322 pixels wide, all 240 high.
        const auto width = static_cast<std::uint32_t>(320 + index);
        ImetaTag tag = keep_file(media, host, testing::make_png_image(width, 240), "image/png", ".png",
                                 "picture-" + std::to_string(index + 1) + ".png");
        // The dimensions are added here because keep_file also serves audio, which has none.
        tag.push_back("dim " + std::to_string(width) + "x240");
        pictures.push_back(std::move(tag));
    }
    return pictures;
}

ImetaTag keep_demo_voice_note(RelayMediaStore& media, const std::string& host) {
    return keep_file(media, host, testing::tone_wav(), "audio/wav", ".wav", "voice-note.wav");
}

// Returns the channel ids by name, which seed_conversations needs to write into the same channels.
// People must hold at least three entries, as positions 1 and 2 are the authors.
std::expected<std::map<std::string, std::string>, std::string> seed_community(
    CommunityRelayPeer& community, const std::vector<const DemoPerson*>& people) {
    const DemoPerson& robin = *people[1];
    const DemoPerson& sam = *people[2];
    if (auto added = add_profiles(community, people); !added) {
        return std::unexpected(std::move(added.error()));
    }
    // Drawn anew on each call, so callers must look ids up in the returned map and not expect them
    // to stay the same.
    const std::map<std::string, std::string> channels{
        {"general", random_group_id()}, {"design", random_group_id()}, {"announcements", random_group_id()}};
    for (const auto& [name, about] :
         {std::pair{"general", "Everything and anything"}, std::pair{"design", "Sketches and reviews"},
          std::pair{"announcements", "News of the community"}}) {
        if (auto added = community.add_channel(channels.at(name), name, about, member_keys(people)); !added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    struct Seed {
        // A reference, because the authors belong to the caller and outlive the list; this also
        // avoids copying their secrets.
        const DemoPerson& author;
        const char* channel;
        const char* content;
        int minutes_ago;
    };
    // Listed from oldest to newest, so messages are added in the order of their times. In general
    // the three stand at 90, 85 and 80 minutes, reading as a short exchange.
    for (const Seed& seed : {Seed{robin, "announcements", "Welcome to the demo community!", 180},
                             Seed{robin, "general", "Good morning, everyone.", 90},
                             Seed{sam, "general", "Morning! The new build is up.", 85},
                             Seed{robin, "general", "Great, trying it now.", 80},
                             Seed{sam, "design", "Here are the sketches for the sidebar.", 60},
                             Seed{robin, "design", "The spacing looks right to me.", 30}}) {
        auto added = community.add_message(seed.author.secret, channels.at(seed.channel), seed.content,
                                           minutes_ago(seed.minutes_ago));
        if (!added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    return channels;
}

// Adds a mention, two attachments and a thread on top of seed_community. The channels map must
// contain general and design, since at() throws on a missing name, and people must again have at
// least three entries.
std::expected<void, std::string> seed_conversations(CommunityRelayPeer& community, RelayMediaStore& media,
                                                    const std::string& host,
                                                    const std::vector<const DemoPerson*>& people,
                                                    const std::map<std::string, std::string>& channels) {
    const DemoPerson& person = *people[0];
    const DemoPerson& robin = *people[1];
    const DemoPerson& sam = *people[2];
    // A count of one guarantees that the vector has a front element.
    const ImetaTag picture = keep_demo_pictures(media, host, 1).front();
    const ImetaTag voice = keep_demo_voice_note(media, host);
    struct Seed {
        const DemoPerson& author;
        const char* channel;
        std::string content;
        int minutes_ago;
        std::vector<std::vector<std::string>> tags;
    };
    // The times fit between those of seed_community: the mention at 75 minutes follows the last
    // message in general at 80, and the attachments at 28 and 25 follow the last one in design at
    // 30.
    const std::vector<Seed> seeds{
        {robin,
         "general",
         "@" + person.name + " could you look at the tools project's read-me?",
         75,
         {{"p", person.key}}},
        {sam, "design", "A photo of the whiteboard.", 28, {picture}},
        {sam, "design", "A voice note on the colours.", 25, {voice}},
    };
    for (const Seed& seed : seeds) {
        auto added = community.add_message(seed.author.secret, channels.at(seed.channel), seed.content,
                                           minutes_ago(seed.minutes_ago), seed.tags);
        if (!added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    // Sent separately because the replies need its event id, which is known only from the returned
    // event.
    auto root = community.add_message(sam.secret, channels.at("general"), "Which day suits the release?",
                                      minutes_ago(50));
    if (!root) {
        return std::unexpected(std::move(root.error()));
    }
    const std::string root_id = (*root)["id"].get<std::string>();
    // Pointers keep the tuples from copying a person. The replies at 45 and 40 minutes come after
    // the root at 50.
    for (const auto& [author, content, minutes] :
         {std::tuple{&robin, "Thursday works for me.", 45}, std::tuple{&sam, "Thursday it is, then.", 40}}) {
        // The e tag ties the reply to the root message; its third entry, a relay hint, is left
        // empty and the fourth marks the role.
        auto reply = community.add_message(author->secret, channels.at("general"), content,
                                           minutes_ago(minutes), {{"e", root_id, "", "root"}});
        if (!reply) {
            return std::unexpected(std::move(reply.error()));
        }
    }
    return {};
}

// Creates the repository on disk first and then publishes the two events about it, so a failed
// repository leaves no announcement behind. Returns the head that make_fixture_repository reports.
std::expected<std::string, std::string> seed_project(TestRelay& relay, CommunityRelayPeer& community,
                                                     const std::filesystem::path& projects,
                                                     const DemoPerson& owner, const std::string& dtag,
                                                     const std::string& channel) {
    testing::FixtureRepository repository;
    repository.commits = 3;
    repository.files = {
        {"README.md",
         "# Tools\n\nSmall helpers for the **demo** community.\n\n- builds\n- checks\n\n"
         "<script>document.title = 'run';</script>\n\n![a remote picture](https://example.com/p.png)\n\n"
         "Read [the guide](https://example.com/guide).\n"},
        {"src/main.cpp",
         "#include <iostream>\n\n// Says hello.\nint main() {\n    std::cout << \"hello\\n\";\n"
         "    return 0;\n}\n"},
        {"docs/notes.txt", "Notes about the tools.\n"},
    };
    // The location is derived from the owner's key and the dtag, the same two values the events
    // carry, so both must stay in step.
    auto head = testing::make_fixture_repository(
        testing::TestGitServer::project_repository(projects, owner.key, dtag), repository);
    if (!head) {
        return std::unexpected(std::move(head.error()));
    }
    // Event number, owner key and d tag together address the project event signed below; the chat
    // message refers to it by this text in its a tag.
    const std::string coordinate = "30617:" + owner.key + ":" + dtag;
    // Both events are signed before the loop begins, but a signing error in the second is noticed
    // after the first has been published. The loop variable is a copy because list elements are
    // const, and the event must be moved out of it.
    for (auto event : {community.sign(owner.secret, 30617,
                                      {{"d", dtag},
                                       {"name", "Tools"},
                                       {"description", "Small helpers for the demo community"},
                                       {"zuvo-channel", channel}},
                                      "", minutes_ago(200)),
                       community.sign(owner.secret, 9, {{"h", channel}, {"a", coordinate}},
                                      "The helpers live in the tools project.", minutes_ago(70))}) {
        if (!event) {
            return std::unexpected(std::move(event.error()));
        }
        if (auto published = relay.publish(std::move(*event)); !published) {
            return std::unexpected(std::move(published.error()));
        }
    }
    return head;
}

// Builds one long channel with the pictures spread over its history. People needs at least two
// entries: the demo person at 0 writes nothing here, and the remainder below divides by the number
// of the others.
std::expected<std::string, std::string> seed_busy_channel(CommunityRelayPeer& community,
                                                          RelayMediaStore& media, const std::string& host,
                                                          const std::vector<const DemoPerson*>& people,
                                                          int messages, int images) {
    const std::string busy = random_group_id();
    if (auto added = community.add_channel(busy, "busy", "A long history", member_keys(people)); !added) {
        return std::unexpected(std::move(added.error()));
    }
    const std::vector<ImetaTag> pictures = keep_demo_pictures(media, host, images);
    // The gap between pictures. 100 messages with 10 images give 10, so the messages at index 9,
    // 19 and so on carry one. More images than messages would give 0, which max raises to 1.
    // Without images the gap is messages + 1, and no index reaches the last place of such a group.
    const int every = images > 0 ? std::max(1, messages / images) : messages + 1;
    std::size_t pictured = 0;
    for (int index = 0; index < messages; ++index) {
        std::vector<std::vector<std::string>> tags;
        // Rounding down can leave more places than pictures: 10 messages with 4 images give a gap
        // of 2 and five places, so the second condition stops after the fourth picture.
        if (index % every == every - 1 && pictured < pictures.size()) {
            tags.push_back(pictures[pictured++]);
        }
        // Takes turns among everyone but the first. With four people the positions run 1, 2, 3, 1
        // and so on.
        const DemoPerson& author = *people[1 + static_cast<std::size_t>(index) % (people.size() - 1)];
        // One minute apart and ending one minute ago: of 100 messages the first is 100 minutes old
        // and the last 1.
        auto added = community.add_message(author.secret, busy,
                                           "Message " + std::to_string(index + 1) + " of the busy channel",
                                           minutes_ago(messages - index), std::move(tags));
        if (!added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    return busy;
}

// Sets up a conversation between two people as a group with a dm tag, described by two events
// signed with the relay's own key, and returns its id. The messages then go through add_message
// like those of a channel.
std::expected<std::string, std::string> seed_direct_messages(TestRelay& relay, CommunityRelayPeer& community,
                                                             const DemoPerson& person,
                                                             const DemoPerson& other) {
    const std::string group = random_group_id();
    // Read once so that both group events carry the same time, ten minutes before the first
    // message.
    const std::uint64_t made_at = minutes_ago(120);
    // The same d tag links the two events, and both list the two people. The group takes the other
    // person's name, which is the one the demo person should see.
    for (auto event : {community.sign(community.relay_secret(), 39000,
                                      {{"d", group},
                                       {"name", other.name},
                                       {"t", "dm"},
                                       {"private"},
                                       {"closed"},
                                       {"p", person.key},
                                       {"p", other.key}},
                                      "", made_at),
                       community.sign(community.relay_secret(), 39002,
                                      {{"d", group}, {"p", person.key}, {"p", other.key}}, "", made_at)}) {
        if (!event) {
            return std::unexpected(std::move(event.error()));
        }
        if (auto published = relay.publish(std::move(*event)); !published) {
            return std::unexpected(std::move(published.error()));
        }
    }
    // These come after the group events, so the relay knows the group before anything is written
    // to it.
    for (const auto& [author, content, minutes] :
         {std::tuple{&other, "Hi! Have you tried the huddles yet?", 110},
          std::tuple{&person, "Not yet, shall we try one later?", 105},
          std::tuple{&other, "Sure, start one whenever you like.", 100}}) {
        if (auto added = community.add_message(author->secret, group, content, minutes_ago(minutes));
            !added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    return group;
}

// Gives another relay its own channels and ids, with the same order of steps as seed_community.
// People needs at least three entries here too.
std::expected<std::map<std::string, std::string>, std::string> seed_second_community(
    CommunityRelayPeer& community, const std::vector<const DemoPerson*>& people) {
    if (auto added = add_profiles(community, people); !added) {
        return std::unexpected(std::move(added.error()));
    }
    const std::map<std::string, std::string> channels{{"lobby", random_group_id()},
                                                      {"showcase", random_group_id()}};
    for (const auto& [name, about] :
         {std::pair{"lobby", "Say hello"}, std::pair{"showcase", "What we made this week"}}) {
        if (auto added = community.add_channel(channels.at(name), name, about, member_keys(people)); !added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    // The people vector already holds pointers, so its elements go into the tuples directly. The
    // channel names must match keys of the map above, or at() throws.
    for (const auto& [author, channel, content, minutes] :
         {std::tuple{people[2], "lobby", "Welcome to the makers!", 300},
          std::tuple{people[1], "showcase", "A little lamp made from a jar.", 200}}) {
        if (auto added =
                community.add_message(author->secret, channels.at(channel), content, minutes_ago(minutes));
            !added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    return channels;
}

}  // namespace zuvo::testing::demo
