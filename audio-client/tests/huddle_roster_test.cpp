// The roster the relay sends and the control messages that change it.
#include <gtest/gtest.h>

#include "audio-client/huddle_roster.hpp"

namespace zuvo::audio_client {
namespace {

using nlohmann::json;

// The reader accepts a key of 64 hexadecimal characters, so any digit or a letter from a to f
// gives a well-formed one; the 63 and 65 character cases build their strings by hand.
std::string key(char digit) {
    return std::string(64, digit);
}

// Both fields are taken as raw JSON so that a case can also pass a value of the wrong type or
// range, such as 1.5, -1 or the text "1" for the index.
json peer(json index, json pubkey) {
    return {{"peer_index", std::move(index)}, {"pubkey", std::move(pubkey)}};
}

// The one builder serves both message types that carry peers: the default is a full roster, and
// passing "joined" makes the additive kind.
json with_peers(json peers, std::string type = "roster") {
    return {{"type", std::move(type)}, {"peers", std::move(peers)}};
}

// Limits are tried from both sides: 256 entries pass and 257 fail, epoch 255 passes and 256 fails.
// A repeated index is refused even when both entries carry the same key.
TEST(HuddleRosterTest, RostersAreReadInOrderOrRefusedWithTheFirstFault) {
    json with_epoch = peer(1, key('b'));
    with_epoch["epoch"] = 255;
    // The epoch may be left out, but an explicit null is refused, not read as absent.
    json null_epoch = peer(1, key('b'));
    null_epoch["epoch"] = nullptr;
    json big_epoch = peer(1, key('b'));
    big_epoch["epoch"] = 256;
    // The indices 0 to 255 are all different, so the duplicate check stays quiet, while every
    // entry shares one key: a key may appear under several indices.
    json full = json::array();
    for (int index = 0; index < 256; ++index) {
        full.push_back(peer(index, key('a')));
    }
    // The 257th element is not even an object, yet the expected failure is the capacity one, so
    // the count has to be checked before that element is read.
    json overfull = full;
    overfull.push_back("not even a peer");

    struct Case {
        const char* name;
        json message;
        // An empty failure means that the message should be accepted. The entry count is compared
        // in that case alone, which is why refused rows leave it out.
        std::string failure;
        std::size_t entries = 0;
    };
    const Case cases[] = {
        {"empty", with_peers(json::array()), "", 0},
        {"no peers", json{{"type", "roster"}}, "Invalid Huddle roster"},
        {"peers not an array", with_peers(json::object()), "Invalid Huddle roster"},
        {"256 entries", with_peers(full), "", 256},
        {"257 entries", with_peers(overfull), "Huddle roster exceeds protocol capacity"},
        {"index 256", with_peers({peer(256, key('a'))}), "Invalid Huddle peer index"},
        {"negative index", with_peers({peer(-1, key('a'))}), "Invalid Huddle peer index"},
        {"fractional index", with_peers({peer(1.5, key('a'))}), "Invalid Huddle peer index"},
        {"text index", with_peers({peer("1", key('a'))}), "Invalid Huddle peer index"},
        {"missing index", with_peers({json{{"pubkey", key('a')}}}), "Invalid Huddle peer index"},
        {"63 digits", with_peers({peer(1, std::string(63, 'a'))}), "Invalid Huddle peer key"},
        {"65 digits", with_peers({peer(1, std::string(65, 'a'))}), "Invalid Huddle peer key"},
        {"not hexadecimal", with_peers({peer(1, std::string(63, 'a') + "g")}), "Invalid Huddle peer key"},
        {"upper-case key", with_peers({peer(1, std::string(64, 'A'))}), "", 1},
        {"epoch 255", with_peers({with_epoch}), "", 1},
        {"null epoch", with_peers({null_epoch}), "Invalid Huddle peer epoch"},
        {"epoch 256", with_peers({big_epoch}), "Invalid Huddle peer epoch"},
        {"duplicate index, same key", with_peers({peer(3, key('a')), peer(3, key('a'))}),
         "Duplicate Huddle peer"},
    };
    for (const Case& test : cases) {
        const auto roster = read_huddle_roster(test.message);
        if (test.failure.empty()) {
            ASSERT_TRUE(roster) << test.name << ": " << roster.error();
            EXPECT_EQ(roster->size(), test.entries) << test.name;
        } else {
            // This has to stop the test, because error() may be called on a std::expected only
            // when it holds no value.
            ASSERT_FALSE(roster) << test.name;
            EXPECT_EQ(roster.error(), test.failure) << test.name;
        }
    }
}

TEST(HuddleRosterTest, EntriesKeepTheirKeyAsSentAndTheirEpoch) {
    json entry = peer(7, std::string(64, 'F'));
    entry["epoch"] = 3;
    // Index 9 is sent before index 7. The vector keeps that order, while the participant list made
    // from the map expects 7's key first.
    const auto roster = read_huddle_roster(with_peers({peer(9, key('a')), entry}));
    ASSERT_TRUE(roster);
    EXPECT_EQ((*roster)[1], (RosterEntry{7, std::string(64, 'F'), 3}));
    // An entry sent without an epoch reads as epoch 0.
    EXPECT_EQ((*roster)[0].epoch, 0);
    EXPECT_EQ(roster_participants(roster_map_from(*roster)),
              (std::vector<std::string>{std::string(64, 'F'), key('a')}));
}

TEST(HuddleRosterTest, ControlMessagesChangeTheMapOnlyWhenTheyRead) {
    const RosterMap start{{1, key('a')}, {2, key('b')}};
    struct Case {
        const char* name;
        json message;
        // True means the message was handled, not that the map changed: a "left" for an absent
        // index gives true and the same map. False means the message is not one of the known
        // kinds, and an error means it was refused.
        std::expected<bool, std::string> result;
        RosterMap after;
    };
    const Case cases[] = {
        {"left", json{{"type", "left"}, {"peer_index", 1}}, true, {{2, key('b')}}},
        {"left, absent index", json{{"type", "left"}, {"peer_index", 9}}, true, start},
        {"left, index 300", json{{"type", "left"}, {"peer_index", 300}}, true, start},
        {"left, no index", json{{"type", "left"}}, true, start},
        {"roster replaces", with_peers({peer(5, key('c'))}), true, {{5, key('c')}}},
        {"empty roster empties", with_peers(json::array()), true, {}},
        {"joined adds and replaces",
         with_peers({peer(2, key('d')), peer(3, key('e'))}, "joined"),
         true,
         {{1, key('a')}, {2, key('d')}, {3, key('e')}}},
        {"bad second entry changes nothing", with_peers({peer(5, key('c')), peer(6, "x")}),
         std::unexpected(std::string("Invalid Huddle peer key")), start},
        {"bad joined changes nothing", with_peers({peer(2, key('d')), peer(2, key('e'))}, "joined"),
         std::unexpected(std::string("Duplicate Huddle peer")), start},
        {"error", json{{"type", "error"}, {"message", "bye"}},
         std::unexpected(std::string("The relay ended this Huddle connection")), start},
        {"other letter case", json{{"type", "Left"}, {"peer_index", 1}}, false, start},
        {"numeric type", json{{"type", 3}}, false, start},
        {"unknown type", json{{"type", "speaking"}}, false, start},
        {"not an object", json::array({1, 2}), false, start},
    };
    for (const Case& test : cases) {
        // Each row starts from its own copy, so no row sees another's changes.
        RosterMap roster = start;
        EXPECT_EQ(read_huddle_relay_message(roster, test.message), test.result) << test.name;
        // The map is compared after refusals too. With entries 5 (good) and 6 (bad key) the map
        // must still equal the start, so nothing may be applied until the whole list has been
        // read.
        EXPECT_EQ(roster, test.after) << test.name;
    }
}

}  // namespace
}  // namespace zuvo::audio_client
