/*
 * Checks how agents and teams saved by other installs are found, how their keys are fetched and
 * how avatar data is decoded. Listing goes through the registry file, then the installed folder,
 * then the development folder, and merges what it finds by pubkey and team id. Fetching a key
 * starts from one listed source and may draw on the record itself, the credential store or an
 * older install. The fixture lays out these places in a temporary folder, and each test writes
 * just the files it needs.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent-controller/app_agent/agent_porting.hpp"
#include "agent-controller/config/zuvo_origin.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"
#include "testing/agent_credentials.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"
#include "testing/test_keys.hpp"

namespace zuvo::agent_controller::app_agent {
namespace agent_porting_test {

using nlohmann::json;

constexpr std::string_view porting_secret =
    "5555555555555555555555555555555555555555555555555555555555555555";

class AgentPortingTest : public ::testing::Test {
protected:
    // Only folders are made, so a test that writes nothing sees every file as missing.
    void SetUp() override {
        for (const auto& folder :
             {locations.registry_file.parent_path(), installed_folder(), development_folder()}) {
            std::filesystem::create_directories(folder);
        }
    }
    // The folder name is the application identifier plus a suffix, with `-dev` added for the
    // development install. Both must match what the code under test derives from `locations`.
    std::filesystem::path installed_folder() const {
        return root / "roaming" / "com.zuvo.test.no-legacy" / "agents";
    }
    std::filesystem::path development_folder() const {
        return root / "roaming" / "com.zuvo.test.no-legacy-dev" / "agents";
    }
    static void put(const std::filesystem::path& path, const json& value) {
        zuvo::testing::write_file(path, value.dump());
    }
    // The plain text form that an older install keeps inside its agent file.
    std::string nsec() const {
        return std::string(
            crypto::encode_nsec(zuvo::testing::secret_from_hex(porting_secret).bytes()).value().view());
    }

    // Declared before `locations`, which builds its paths from it.
    zuvo::testing::TemporaryFolder root;
    PortableLocations locations{.registry_file = root / "agent-controller" / "agents.json",
                                .roaming_folder = root / "roaming",
                                .application_identifier = "com.zuvo.test"};
    std::shared_ptr<zuvo::testing::AgentCredentials> credentials =
        std::make_shared<zuvo::testing::AgentCredentials>();
    secret::AgentSecretStore store{credentials, "com.zuvo.test"};
    std::string pubkey =
        crypto::public_key_hex(zuvo::testing::secret_from_hex(porting_secret).bytes()).value();
    // Well-formed as a pubkey, but not the one that belongs to the porting secret.
    std::string other = std::string(64, 'b');
};

// A missing file is not a warning; only one that exists and cannot be used is.
TEST_F(AgentPortingTest, NothingSavedListsNothing) {
    const auto list = list_portable_agents(locations);
    EXPECT_TRUE(list.agents.empty());
    EXPECT_TRUE(list.teams.empty());
    EXPECT_TRUE(list.warnings.empty());
}

TEST_F(AgentPortingTest, ListsEachKeyOnceFromTheFirstSource) {
    // The second entry has no name and is not listed from here, which leaves its key free to be
    // taken from the installed folder.
    put(locations.registry_file,
        {{"version", 1},
         {"agents",
          {{{"pubkey", pubkey},
            {"name", " Harness "},
            {"relayUrl", "wss://one.example"},
            {"workspace", " /w "}},
           {{"id", "x"}, {"pubkey", other}, {"relayUrl", "wss://one.example"}, {"credentialId", "x"}}}}});
    // The first two keys repeat the registry's. The rest try the limits of a record: upper case,
    // 63 digits, a blank name, a relay with a path, and an entry with no pubkey at all. Records
    // that are not offered are skipped without a warning.
    put(installed_folder() / "managed-agents.json",
        json::array(
            {{{"pubkey", pubkey}, {"name", "Installed"}, {"team_id", "t1"}},
             {{"pubkey", other}, {"name", "Other"}, {"relay_url", "http://one.example"}, {"team_id", "t1"}},
             {{"pubkey", std::string(64, 'C')}, {"name", "Upper"}},
             {{"pubkey", std::string(63, 'c')}, {"name", "Short"}},
             {{"pubkey", std::string(64, 'd')}, {"name", "   "}},
             {{"pubkey", std::string(64, 'e')}, {"name", "Pathy"}, {"relay_url", "wss://one.example/x"}},
             {{"slug", "helper"}, {"description", "not offered"}}}));
    put(installed_folder() / "teams.json",
        json::array({{{"id", "t1"}, {"name", ""}, {"instructions", nullptr}},
                     {{"id", "t2"}, {"name", "Nobody"}},
                     {{"id", "t3"}, {"name", "Built in"}, {"is_builtin", true}}}));
    const auto list = list_portable_agents(locations);
    EXPECT_TRUE(list.warnings.empty());
    ASSERT_EQ(list.agents.size(), 3U);
    EXPECT_EQ(list.agents[0].name, "Harness");
    EXPECT_EQ(list.agents[0].source, PortSource::Harness);
    EXPECT_EQ(list.agents[0].relay, "wss://one.example");
    EXPECT_EQ(list.agents[0].workspace, "/w");
    EXPECT_TRUE(list.agents[0].key_reference.empty());
    // A relay that cannot be used, such as the http one of `Other`, becomes empty instead of
    // dropping the agent.
    EXPECT_EQ(list.agents[1].relay, "");
    EXPECT_EQ(list.agents[2].relay, "");
    ASSERT_EQ(list.teams.size(), 1U);
    EXPECT_EQ(list.teams[0].name, unnamed_team_text);
    // The first agent's name and source come from the registry, but its team comes from the
    // installed record of the same key. A repeated record is therefore still read for membership
    // after losing its place in the list.
    EXPECT_EQ(list.teams[0].members,
              (std::vector<PortableTeamMember>{{pubkey, "Harness", PortSource::Harness},
                                               {other, "Other", PortSource::Installed}}));
}

TEST_F(AgentPortingTest, UnreadableFilesBecomeWarnings) {
    zuvo::testing::write_file(installed_folder() / "managed-agents.json", "not json");
    put(development_folder() / "managed-agents.json",
        json::array({{{"pubkey", pubkey}, {"name", "Dev"}, {"team_id", "a"}}}));
    // Each of these spoils the whole file: an empty id, an id used twice, instructions that are
    // not text, and an id shared with a built-in team.
    const std::vector<json> refused_teams{
        json::array({{{"id", ""}}}),
        json::array({{{"id", "a"}}, {{"id", "a"}}}),
        json::array({{{"id", "a"}, {"instructions", 5}}}),
        json::array({{{"id", "b"}, {"is_builtin", true}}, {{"id", "b"}}}),
    };
    for (const auto& teams : refused_teams) {
        put(development_folder() / "teams.json", teams);
        const auto list = list_portable_agents(locations);
        // Warnings follow the order of the sources. The development agents are still listed, since
        // a bad team file costs only the teams.
        EXPECT_EQ(list.warnings,
                  (std::vector<std::string>{
                      "Could not read " + (installed_folder() / "managed-agents.json").string(),
                      "Could not read " + (development_folder() / "teams.json").string()}))
            << teams;
        ASSERT_EQ(list.agents.size(), 1U);
        EXPECT_TRUE(list.teams.empty());
    }
    put(installed_folder() / "managed-agents.json", json::array());
    auto many = json::array();
    for (int index = 0; index < 2001; ++index) {
        many.push_back(json::object());
    }
    // Empty objects alone would be skipped quietly, so it is the count of 2001 that makes the file
    // unreadable. The last bad team file is still in place and adds its own warning, hence the
    // look at the front one.
    put(installed_folder() / "managed-agents.json", many);
    EXPECT_EQ(list_portable_agents(locations).warnings.front(),
              "Could not read " + (installed_folder() / "managed-agents.json").string());
}

TEST_F(AgentPortingTest, TeamsOfOneIdMergeAndLongNamesAreCut) {
    std::string emoji;
    for (int index = 0; index < 130; ++index) {
        // One character in four bytes, so a cut by bytes and a cut by characters give different
        // results.
        emoji += "\xF0\x9F\x98\x80";
    }
    // This agent has no team id. It joins the team because the last part of its directory, `crew`,
    // equals that of the team's `source_dir`, although one path uses backslashes and the other
    // slashes.
    put(installed_folder() / "managed-agents.json",
        json::array({{{"pubkey", pubkey}, {"name", "A"}, {"persona_team_dir", "C:\\teams\\crew"}}}));
    put(installed_folder() / "teams.json",
        json::array({{{"id", "t"}, {"name", emoji}, {"source_dir", "/old/crew"}, {"instructions", " Go "}}}));
    put(development_folder() / "managed-agents.json",
        json::array({{{"pubkey", other}, {"name", "B"}, {"team_id", "t"}}}));
    // The same id in a later source adds its members, but the name and instructions found first
    // stay.
    put(development_folder() / "teams.json", json::array({{{"id", "t"}, {"name", "Second name"}}}));
    const auto list = list_portable_agents(locations);
    ASSERT_EQ(list.teams.size(), 1U);
    // 60 characters of four bytes each are 240 bytes, so the cut never splits a character.
    EXPECT_EQ(list.teams[0].name, emoji.substr(0, 60 * 4));
    EXPECT_EQ(list.teams[0].instructions, "Go");
    ASSERT_EQ(list.teams[0].members.size(), 2U);
    EXPECT_EQ(list.teams[0].members[1].source, PortSource::Development);
}

TEST_F(AgentPortingTest, PortingFallsBackToAnOlderInstallWhenTheKeyIsGone) {
    put(locations.registry_file,
        {{"version", 1},
         {"agents", {{{"pubkey", pubkey}, {"name", "H"}, {"relayUrl", "wss://one.example"}}}}});
    // The registry still lists the agent, but no key is stored for it and no older install has one
    // yet.
    EXPECT_EQ(read_portable_agent_key(locations, PortSource::Harness, pubkey, store).error(),
              agent_key_no_longer_saved_text);
    EXPECT_EQ(port_agent_key(locations, PortSource::Harness, pubkey, store).error(),
              agent_key_no_longer_saved_text);

    // The same pubkey with its key inside the record gives the fallback something to find.
    put(installed_folder() / "managed-agents.json",
        json::array({{{"pubkey", pubkey}, {"name", "Old"}, {"private_key_nsec", nsec()}}}));
    const auto ported = port_agent_key(locations, PortSource::Harness, pubkey, store);
    ASSERT_TRUE(ported) << ported.error();
    // The result names the source that really supplied the key, not the one asked for.
    EXPECT_EQ(ported->agent.source, PortSource::Installed);
    EXPECT_EQ(ported->key.pubkey, pubkey);
    // This error is about the agent, not its key: the installed folder has no record of that
    // pubkey.
    EXPECT_EQ(port_agent_key(locations, PortSource::Installed, other, store).error(),
              agent_no_longer_saved_text);
}

TEST_F(AgentPortingTest, OlderInstallNsecTextsAreHeldAsSecretsAndWipedFromTheTree) {
    put(installed_folder() / "managed-agents.json",
        json::array({{{"pubkey", pubkey}, {"name", "Old"}, {"private_key_nsec", nsec()}}}));
    const auto imported = legacy_agent_import(locations, PortSource::Installed);
    ASSERT_TRUE(imported);
    ASSERT_EQ(imported->agents.size(), 1U);
    EXPECT_EQ(imported->agents[0].key_reference, SecretBytes(std::string_view(nsec())));

    // A number and a bare string stand beside the real secret, as the wipe must pass over entries
    // of the wrong kind without failing or changing them.
    json items = json::array({{{"pubkey", pubkey}, {"private_key_nsec", nsec()}},
                              {{"pubkey", other}, {"private_key_nsec", 5}},
                              "not an item"});
    // The address and capacity are taken before the wipe, because the check afterwards looks at
    // the same memory. This relies on the string keeping its buffer when it is emptied.
    const auto& held = items[0]["private_key_nsec"].get_ref<const std::string&>();
    const char* bytes = held.data();
    const std::size_t capacity = held.capacity();
    wipe_older_install_secrets(items);
    EXPECT_EQ(items[0]["private_key_nsec"], "");
    // Counting over the capacity also covers bytes past the end of the text, where older contents
    // could remain.
    EXPECT_EQ(std::count(bytes, bytes + capacity, '\0'), static_cast<std::ptrdiff_t>(capacity))
        << "the text is wiped in place, not only emptied";
    EXPECT_EQ(items[1]["private_key_nsec"], 5);
}

TEST_F(AgentPortingTest, OlderInstallKeysComeFromItsCredentialMap) {
    put(development_folder() / "managed-agents.json", json::array({{{"pubkey", pubkey}, {"name", "Dev"}}}));
    // The record carries no key and nothing is seeded yet, so the credential map itself is absent.
    EXPECT_EQ(port_agent_key(locations, PortSource::Development, pubkey, store).error(),
              secret::credential_absent_text);
    // The second map is written by hand because a JSON object in memory cannot hold one key twice.
    // The last has `credential_map_limit` spaces plus ten characters around them, so it is
    // well-formed JSON refused for its size. A map without this agent's entry counts as absent,
    // not malformed.
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> maps{
        {json{{"agent:" + pubkey, std::string(porting_secret)}}.dump(), std::nullopt},
        {R"({"agent:)" + pubkey + R"(":"x","agent:)" + pubkey + R"(":"y"})",
         secret::credential_malformed_text},
        {json{{"agent:" + other, std::string(porting_secret)}}.dump(), secret::credential_absent_text},
        {json{{"agent:" + pubkey, 5}}.dump(), secret::credential_malformed_text},
        {"{\"pad\":\"" + std::string(secret::credential_map_limit, ' ') + "\"}",
         secret::credential_malformed_text},
    };
    for (const auto& [map, text] : maps) {
        // The whole map is one credential named `secrets`, unlike the entry per membership that
        // the agent store keeps.
        credentials->seed("com.zuvo.test.no-legacy-dev", "secrets", map);
        const auto ported = port_agent_key(locations, PortSource::Development, pubkey, store);
        if (text) {
            ASSERT_FALSE(ported) << map.substr(0, 100);
            EXPECT_EQ(ported.error(), *text) << map.substr(0, 100);
        } else {
            ASSERT_TRUE(ported) << ported.error();
        }
    }
}

TEST_F(AgentPortingTest, DecodesOnlyPaddedBase64ImagesOfFourTypes) {
    // Eight characters with two of padding decode to four bytes.
    EXPECT_EQ(decode_agent_avatar_data_uri("data:image/png;base64,iVBORw==")->bytes,
              (std::vector<std::uint8_t>{0x89, 0x50, 0x4E, 0x47}));
    // An empty payload is accepted, and the media type is still reported.
    EXPECT_EQ(decode_agent_avatar_data_uri("data:image/webp;base64,")->media_type, "image/webp");
    // The last text is valid base64, as 8,388,612 is a multiple of four; it would decode to
    // 6,291,459 bytes, three more than 6 MiB, so its length is what refuses it. The others break
    // the form: a type not accepted, an extra parameter, missing padding, an uppercase scheme and
    // no base64 mark.
    const std::vector<std::string> refused_pictures{"data:image/svg+xml;base64,PHN2Zz4=",
                                                    "data:image/png;charset=x;base64,iVBORw==",
                                                    "data:image/png;base64,iVBORw",
                                                    "DATA:image/png;base64,iVBORw==",
                                                    "data:image/png,iVBORw==",
                                                    "data:image/png;base64," + std::string(8'388'612, 'A')};
    for (const auto& refused : refused_pictures) {
        EXPECT_FALSE(decode_agent_avatar_data_uri(refused)) << refused.substr(0, 60);
    }
}

}  // namespace agent_porting_test
}  // namespace zuvo::agent_controller::app_agent
