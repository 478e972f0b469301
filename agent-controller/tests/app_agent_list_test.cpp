/*
 * Tests the agent list's JSON format and the merging of its two parts, without touching files.
 * Decoding is tried on hand-made trees for defaults, refused shapes and the older object form;
 * encoding is compared byte for byte with an independently built nlohmann dump and then decoded
 * again. There are two decoding routes, one from a parsed tree and one straight from text, and the
 * last test holds them to the same results and errors. Refusals share one message, so what matters
 * in those cases is that a shape is refused at all.
 */
#include "agent-controller/records/app_agent_list.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/json/parse.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::agent_controller::records {
namespace app_agent_list_test {

// Spelled out here and not taken from the code under test, so a change of wording makes these
// tests fail.
const std::string malformed = "Saved agent identities are malformed";

// Has just the four required members. Whatever else a decoded record shows must come from defaults
// or from what a test adds.
nlohmann::json minimal_agent(std::string pubkey = std::string(64, 'a'),
                             std::string relay = "wss://one.example") {
    return {{"pubkey", std::move(pubkey)},
            {"relay", std::move(relay)},
            {"owner", std::string(64, 'b')},
            {"auth", "[]"}};
}

// The type is derived from the name, so a merged record shows whether both were taken from the
// same source. Owner and auth stay at their defaults.
AppAgent agent_of(std::string pubkey, std::string relay, std::string name, bool deleted = false,
                  std::optional<std::string> home = std::nullopt) {
    AppAgent agent;
    agent.pubkey = std::move(pubkey);
    agent.relay = std::move(relay);
    agent.name = std::move(name);
    agent.type = "type of " + agent.name;
    agent.deleted = deleted;
    agent.home = std::move(home);
    return agent;
}

// value() throws when the text does not parse, so a mistyped literal fails the test instead of
// passing on an empty tree.
nlohmann::json parsed(std::string_view text) {
    return json::parse(text).value();
}

TEST(AppAgentList, DecodesDefaultsAndRefusesUnknownShapes) {
    // The array is named explicitly because nlohmann can read a brace list around a single element
    // as that element itself.
    const auto decoded = decode_app_agent_list(nlohmann::json::array({minimal_agent()}));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->at(0).type, "");
    EXPECT_EQ(decoded->at(0).name, "");
    EXPECT_FALSE(decoded->at(0).picture || decoded->at(0).deleted);
    // "type" and "name" were absent from the input but are written as empty strings, whereas unset
    // optional members are omitted.
    EXPECT_EQ(encode_app_agent_list(*decoded),
              "[\n  {\n    \"pubkey\": \"" + std::string(64, 'a') +
                  "\",\n    \"relay\": \"wss://one.example\",\n    \"owner\": \"" + std::string(64, 'b') +
                  "\",\n    \"auth\": \"[]\",\n    \"type\": \"\",\n    \"name\": \"\"\n  }\n]");

    // Sets one member of an otherwise valid record, so a refusal can be put down to that member
    // alone.
    auto with = [](std::string key, nlohmann::json value) {
        nlohmann::json agent = minimal_agent();
        agent[key] = std::move(value);
        return nlohmann::json::array({agent});
    };
    // A null picture means no picture. This leniency does not extend to "deleted" or "type", which
    // are refused as null further down.
    EXPECT_FALSE(decode_app_agent_list(with("picture", nullptr))->at(0).picture);
    // "adopted" has to be a boolean, but its value is not kept and must not be mistaken for
    // another flag.
    EXPECT_FALSE(decode_app_agent_list(with("adopted", true))->at(0).deleted);
    EXPECT_TRUE(decode_app_agent_list(with("adopted", false)).has_value());
    // One bad record spoils the whole list: a valid agent followed by the number 1 is refused, not
    // shortened. A profile needs a "createdAt" that is not negative and tolerates no unknown
    // member.
    for (const nlohmann::json& list :
         {with("deleted", nullptr), with("adopted", "yes"), with("extra", 1), with("type", nullptr),
          with("name", 5), with("profile", {{"name", "n"}, {"createdAt", 1}, {"extra", 1}}),
          with("profile", {{"name", "n"}}), with("profile", {{"name", "n"}, {"createdAt", -1}}),
          nlohmann::json::array({minimal_agent(), 1}), nlohmann::json::object()}) {
        EXPECT_EQ(decode_app_agent_list(list), std::unexpected(malformed)) << list;
    }
    nlohmann::json without_owner = minimal_agent();
    without_owner.erase("owner");
    EXPECT_EQ(decode_app_agent_list(nlohmann::json::array({without_owner})), std::unexpected(malformed));
    // A repeated key in the file keeps its last value.
    const auto repeated = decode_app_agent_list(
        parsed(R"([{"pubkey":"x","relay":"r","owner":"o","auth":"a","name":"first","name":"last"}])"));
    EXPECT_EQ(repeated->at(0).name, "last");
}

TEST(AppAgentList, RecognisesTheOlderIdentitiesForm) {
    nlohmann::json joined = minimal_agent();
    // This home equals the record's own relay, so the older form treats the record as an identity
    // and drops the home. The other record's home differs from its relay and is kept.
    joined["home"] = "wss://one.example";
    nlohmann::json other = minimal_agent(std::string(64, 'c'));
    other["home"] = "wss://two.example";
    const auto older = decode_identities_file({{"version", 2}, {"agents", {joined, other}}});
    ASSERT_TRUE(older.has_value()) << older.error();
    EXPECT_TRUE(older->older_form);
    EXPECT_FALSE(older->agents.at(0).home);
    EXPECT_EQ(older->agents.at(1).home, "wss://two.example");
    // The same record inside a plain array is the current form; the outer shape decides, not the
    // records.
    EXPECT_FALSE(decode_identities_file(nlohmann::json::array({joined}))->older_form);
    // The shapes refused are a third member, a version written 2.0, version 1, missing agents, and
    // agents given as an object. The last is a JSON string whose text is "[]", not an empty array.
    // 2.0 goes through the parser so that it arrives as a floating-point number.
    for (const nlohmann::json& tree :
         {nlohmann::json{{"version", 2}, {"agents", nlohmann::json::array()}, {"third", 1}},
          parsed(R"({"version":2.0,"agents":[]})"),
          nlohmann::json{{"version", 1}, {"agents", nlohmann::json::array()}}, nlohmann::json{{"version", 2}},
          nlohmann::json{{"version", 2}, {"agents", {{"a", 1}}}}, nlohmann::json("[]")}) {
        EXPECT_EQ(decode_identities_file(tree), std::unexpected(malformed)) << tree;
    }
    // memberships.json is read only as an array.
    EXPECT_EQ(decode_app_agent_list({{"version", 2}, {"agents", nlohmann::json::array()}}),
              std::unexpected(malformed));
}

TEST(AppAgentList, MergesTheMembershipsBehindTheIdentities) {
    const std::string agent(64, '1');
    const std::vector<AppAgent> identities = {
        agent_of(agent, "wss://home.example", "Home name"),
        agent_of(agent, "wss://gone.example", "Gone name", true),
    };
    // The first repeats the key and relay of the deleted identity and is dropped. The second takes
    // name and type from its home, replacing "Stale". The third names the deleted identity as its
    // home, and so keeps its own name.
    const std::vector<AppAgent> memberships = {
        agent_of(agent, "wss://gone.example", "Duplicate"),
        agent_of(agent, "wss://joined.example", "Stale", false, "wss://home.example"),
        agent_of(agent, "wss://other.example", "Own", false, "wss://gone.example"),
    };
    const auto merged = merge_app_agent_lists(identities, memberships);
    // Two identities and three memberships less one duplicate make four, identities first and in
    // their given order.
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0], identities[0]);
    EXPECT_EQ(merged[1], identities[1]);
    EXPECT_EQ(merged[2].relay, "wss://joined.example");
    EXPECT_EQ(merged[2].name, "Home name");
    EXPECT_EQ(merged[2].type, "type of Home name");
    EXPECT_EQ(merged[2].home, "wss://home.example");
    EXPECT_EQ(merged[3].name, "Own");
    EXPECT_EQ(merged[3].type, "type of Own");
}

// The pretty form is nlohmann's own two-space dump of the same members in the same order.
nlohmann::ordered_json expected_form(const AppAgent& agent) {
    // ordered_json keeps members in the order they are added, where plain json would sort them by
    // key. The order of the statements below is therefore the expected file order.
    nlohmann::ordered_json object{{"pubkey", agent.pubkey}, {"relay", agent.relay}, {"owner", agent.owner},
                                  {"auth", agent.auth},     {"type", agent.type},   {"name", agent.name}};
    if (agent.picture) {
        object["picture"] = *agent.picture;
    }
    if (agent.about) {
        object["about"] = *agent.about;
    }
    if (agent.profile) {
        nlohmann::ordered_json profile{{"name", agent.profile->name}};
        if (agent.profile->picture) {
            profile["picture"] = *agent.profile->picture;
        }
        if (agent.profile->about) {
            profile["about"] = *agent.profile->about;
        }
        // Comes after the optional picture and about, because the written form ends the profile
        // with it.
        profile["createdAt"] = agent.profile->created_at;
        object["profile"] = profile;
    }
    // A flag is written only when true; a missing one reads back as false, so nothing is lost.
    for (const auto& [key, flag] :
         {std::pair{"deleted", agent.deleted}, std::pair{"deleting", agent.deleting}}) {
        if (flag) {
            object[key] = true;
        }
    }
    if (agent.home) {
        object["home"] = *agent.home;
    }
    if (agent.joining) {
        object["joining"] = true;
    }
    return object;
}

TEST(AppAgentList, WritesByteForByteAsATwoSpaceDumpAndReadsItBack) {
    EXPECT_EQ(encode_app_agent_list({}), "[]");
    // A fixed seed makes a failing run repeatable.
    std::mt19937_64 engine(110);
    const auto text = [&engine](std::size_t length) { return zuvo::testing::random_text(engine, length); };
    const auto chance = [&engine] { return std::uniform_int_distribution<int>(0, 1)(engine) == 1; };
    std::vector<AppAgent> agents;
    for (int index = 0; index < 60; ++index) {
        // index % 7 gives names of 0 to 6, so empty ones occur. The type that agent_of derives is
        // overwritten below.
        AppAgent agent = agent_of(text(8), text(12), text(index % 7));
        agent.owner = text(3);
        agent.auth = text(20);
        agent.type = text(index % 3);
        if (chance()) {
            agent.picture = text(5);
        }
        if (chance()) {
            agent.about = text(30);
        }
        if (chance()) {
            // Brace initialisation evaluates its parts from left to right, which keeps the use of
            // the random engine in a fixed order. The time is drawn from the full unsigned 64-bit
            // range, so values too large for a signed integer must also be written and read back
            // intact.
            agent.profile = Published{text(4), chance() ? std::optional(text(2)) : std::nullopt,
                                      chance() ? std::optional(text(2)) : std::nullopt,
                                      std::uniform_int_distribution<std::uint64_t>()(engine)};
        }
        agent.deleted = chance();
        agent.deleting = chance();
        if (chance()) {
            agent.home = text(6);
        }
        agent.joining = chance();
        agents.push_back(std::move(agent));
    }
    nlohmann::ordered_json expected = nlohmann::ordered_json::array();
    for (const AppAgent& agent : agents) {
        expected.push_back(expected_form(agent));
    }
    const std::string written = encode_app_agent_list(agents);
    // The byte comparison pins the format; the decode after it shows that the format also loses
    // nothing.
    EXPECT_EQ(written, expected.dump(2));
    EXPECT_EQ(decode_app_agent_list(parsed(written)), agents);
}

TEST(AppAgentList, ReadingTheTextGivesWhatReadingTheTreeGives) {
    // The closing brace is left off so that each text can add members before ending the record.
    const std::string agent = R"({"pubkey":"x","relay":"r","owner":"o","auth":"a")";
    // These are texts where two readers could easily part ways: a repeated key, an ignored
    // "adopted", null against a missing member, 1.0 for an integer, the older form, a byte order
    // mark, trailing characters and no text at all.
    const std::vector<std::string> texts{
        "[" + agent + "}]",
        "[" + agent + R"(,"name":"first","name":"last"}])",
        "[" + agent + R"(,"adopted":true,"deleted":true}])",
        "[" + agent + R"(,"adopted":"yes"}])",
        "[" + agent + R"(,"picture":null,"profile":{"name":"n","createdAt":1}}])",
        "[" + agent + R"(,"profile":{"name":"n","createdAt":1.0}}])",
        R"({"version":2,"agents":[)" + agent + R"(,"home":"r"}]})",
        "\xEF\xBB\xBF[]",
        "[" + agent + "}] x",
        "",
    };
    for (const auto& text : texts) {
        const auto tree = json::parse(text);
        // Text that does not parse has no tree to decode, so the text reader is expected to report
        // the same malformed error itself.
        const auto from_tree = tree ? decode_identities_file(*tree)
                                    : std::expected<IdentitiesFile, std::string>(std::unexpected(malformed));
        const auto from_text = decode_identities_text(text);
        // Must hold before either side is read, since agents and error() are valid only for their
        // own outcome.
        ASSERT_EQ(from_text.has_value(), from_tree.has_value()) << text;
        if (from_text) {
            EXPECT_EQ(from_text->agents, from_tree->agents) << text;
            EXPECT_EQ(from_text->older_form, from_tree->older_form) << text;
        } else {
            EXPECT_EQ(from_text.error(), from_tree.error()) << text;
        }
        // The same texts are read once more as a plain list, where the older object form has to be
        // refused by both routes.
        const auto list_from_tree =
            tree ? decode_app_agent_list(*tree)
                 : std::expected<std::vector<AppAgent>, std::string>(std::unexpected(malformed));
        EXPECT_EQ(decode_app_agent_list_text(text), list_from_tree) << text;
    }
}

}  // namespace app_agent_list_test
}  // namespace zuvo::agent_controller::records
