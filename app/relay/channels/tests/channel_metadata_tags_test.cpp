/*
 * Checks which tag lists check_channel_metadata_tags accepts for a channel creation, a rule about
 * order as much as about content. Small builders make a valid four-tag head and append to it, so
 * each row of the table departs from a valid list in one known way. After the table, three events
 * vary the content, the kind and the creation time while the tags stay valid.
 */
#include "app/relay/channels/channel_metadata_tags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/event_builders.hpp"

namespace zuvo::app::relay::channels {
namespace {

using crypto::Tag;
using zuvo::testing::hex64;
using zuvo::testing::uuid_of;

// Only the name can be varied; the other three tags are fixed, and their order is part of what is
// tested.
std::vector<Tag> creation_head(std::string name = "Launch") {
    return {{"h", uuid_of('3')},
            {"name", std::move(name)},
            {"visibility", "private"},
            {"channel_type", "system"}};
}

// The first list is taken by value, so the caller's list is left alone and calls can be nested to
// chain several parts.
std::vector<Tag> with(std::vector<Tag> tags, const std::vector<Tag>& more) {
    tags.insert(tags.end(), more.begin(), more.end());
    return tags;
}

// The index overwrites the end of a key of repeated "a": 7 gives a key ending in "a7", 31 one
// ending in "a31". Keys stay distinct, of full length and lower-case, so only their number can
// cause a refusal.
std::vector<Tag> members(std::size_t count) {
    std::vector<Tag> tags;
    for (std::size_t index = 0; index < count; ++index) {
        std::string key = hex64('a');
        const std::string digits = std::to_string(index);
        key.replace(key.size() - digits.size(), digits.size(), digits);
        tags.push_back({"p", key});
    }
    return tags;
}

TEST(ChannelMetadataTags, AcceptsTheLayoutOfAChannelCreationOnly) {
    struct Case {
        const char* label;
        std::vector<Tag> tags;
        bool accepted;
    };
    // The optional parts must come as about, ttl, topics, members, client id. The limit on members
    // is pinned from both sides, 32 accepted and 33 refused.
    const std::vector<Case> cases = {
        {"the four fixed tags", creation_head(), true},
        {"every optional part in order",
         with(creation_head(), with({{"about", "A place"}, {"ttl", "3600"}, {"t", "news"}, {"t", "ops"}},
                                    with(members(32), {{"client-id", uuid_of('9')}}))),
         true},
        {"33 members", with(creation_head(), members(33)), false},
        {"a repeated member", with(creation_head(), {{"p", hex64('c')}, {"p", hex64('c')}}), false},
        {"an empty time-to-live", with(creation_head(), {{"ttl", ""}}), false},
        {"a client id before a member",
         with(creation_head(), {{"client-id", uuid_of('9')}, {"p", hex64('c')}}), false},
        {"a topic after a member", with(creation_head(), {{"p", hex64('c')}, {"t", "news"}}), false},
        {"nine topics",
         with(creation_head(), {{"t", "a"},
                                {"t", "b"},
                                {"t", "c"},
                                {"t", "d"},
                                {"t", "e"},
                                {"t", "f"},
                                {"t", "g"},
                                {"t", "h"},
                                {"t", "i"}}),
         false},
        {"a name of spaces only", creation_head("   "), false},
        {"a name with spaces around text", creation_head("  Launch  "), true},
        {"a name of 121 characters", creation_head(std::string(121, 'n')), false},
        {"an about after the time-to-live", with(creation_head(), {{"ttl", "60"}, {"about", "x"}}), false},
        {"an unknown tag", with(creation_head(), {{"x", "y"}}), false},
        {"an empty tag", with(creation_head(), {Tag{}}), false},
        {"the type before the visibility",
         {{"h", uuid_of('3')}, {"name", "x"}, {"channel_type", "stream"}, {"visibility", "open"}},
         false},
    };
    for (const Case& entry : cases) {
        crypto::EventTemplate event{zuvo::testing::sample_created_at, 9007, entry.tags, ""};
        EXPECT_EQ(check_channel_metadata_tags(event), entry.accepted) << entry.label;
    }
    // The tags are valid in all three events below, so a refusal can come only from the content or
    // the kind.
    crypto::EventTemplate with_content{0, 9007, creation_head(), "x"};
    EXPECT_FALSE(check_channel_metadata_tags(with_content));
    crypto::EventTemplate other_kind{0, 9002, creation_head(), ""};
    EXPECT_FALSE(check_channel_metadata_tags(other_kind));
    // A time of 2^63 no longer fits a signed 64-bit integer; it is accepted, so this check sets no
    // such bound on the time.
    crypto::EventTemplate late{std::uint64_t{1} << 63, 9007, creation_head(), ""};
    EXPECT_TRUE(check_channel_metadata_tags(late));
}

}  // namespace
}  // namespace zuvo::app::relay::channels
