/*
 * Tests how the app's agent list is kept on disk: identities in identities.json and joined
 * memberships, those with a home, in memberships.json beside it. Lists go out through
 * write_app_agents and come back through read_app_agents, which keeps the stored form visible, or
 * list_app_agents, which merges both files. Further cases cover the older single-file form, files
 * of the wrong shape, a failing folder flush, and a change that must wait for the lock and then
 * build on what the other holder wrote.
 */
#include <gtest/gtest.h>

#include <thread>

#include "agent-controller/records/app_agent_list_file.hpp"
#include "platform/atomic_file.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::agent_controller::records {
namespace app_agent_list_file_test {

using zuvo::testing::read_file;
using zuvo::testing::write_file;

const std::string agent_key(64, 'a');

// The extra text lands just before the closing brace and so has to bring its own leading comma. No
// "type" is written, which leaves the reader to fill in the default.
std::string record_text(std::string_view relay, std::string_view extra = "") {
    return R"({"pubkey":")" + agent_key + R"(","relay":")" + std::string(relay) +
           R"(","owner":"o","auth":"[]","name":"Ada")" + std::string(extra) + "}";
}

// Holds the same values as record_text, so that a record read from hand-written JSON can be
// compared with this one.
AppAgent agent_in(std::string relay) {
    AppAgent agent;
    agent.pubkey = agent_key;
    agent.relay = std::move(relay);
    agent.owner = "o";
    agent.auth = "[]";
    agent.name = "Ada";
    return agent;
}

class AppAgentListFileTest : public ::testing::Test {
protected:
    // Creates the folder only. Both list files are absent when a test starts, and a missing
    // memberships.json counts as no memberships.
    void SetUp() override { std::filesystem::create_directories(folder / "agents"); }

    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path list = folder / "agents" / "identities.json";
    std::filesystem::path memberships = folder / "agents" / "memberships.json";
};

TEST_F(AppAgentListFileTest, SplitsTheListOverTwoFilesAndLeavesNoEmptyMemberships) {
    // An empty list still produces identities.json with "[]", but does not create a memberships
    // file that was not there.
    ASSERT_TRUE(write_app_agents(list, {}, false));
    EXPECT_EQ(read_file(list), "[]");
    EXPECT_FALSE(std::filesystem::exists(memberships));
    EXPECT_TRUE(read_app_agents(list)->agents.empty());

    auto joined = agent_in("wss://two.example");
    // Having a home is what sends a record to memberships.json instead of identities.json.
    joined.home = "wss://one.example";
    ASSERT_TRUE(write_app_agents(list, {agent_in("wss://one.example"), joined}, false));
    // Written out in full to pin the order of the members, the two-space indent, the missing final
    // newline, and that unset optional members are left out.
    const auto expected_identities = "[\n  {\n    \"pubkey\": \"" + agent_key +
                                     "\",\n    \"relay\": \"wss://one.example\",\n    \"owner\": \"o\",\n    "
                                     "\"auth\": \"[]\",\n    \"type\": \"\",\n    \"name\": \"Ada\"\n  }\n]";
    EXPECT_EQ(read_file(list), expected_identities);
    EXPECT_NE(read_file(memberships).find("\"home\": \"wss://one.example\""), std::string::npos);
    // The temporary file must have been renamed into place, not left beside the list.
    EXPECT_FALSE(std::filesystem::exists(folder / "agents" / "identities.tmp"));
    EXPECT_EQ(read_app_agents(list)->agents, (std::vector<AppAgent>{agent_in("wss://one.example"), joined}));

    // The last joined membership gone: memberships.json is emptied, not left behind.
    ASSERT_TRUE(write_app_agents(list, {agent_in("wss://one.example")}, false));
    EXPECT_EQ(read_file(memberships), "[]");
}

TEST_F(AppAgentListFileTest, AListRenamedIntoPlaceIsSavedEvenWhenItsFolderFlushFails) {
    auto joined = agent_in("wss://two.example");
    joined.home = "wss://one.example";
    // While this object lives, flushing the folder fails with an I/O error. By then the rename has
    // already put the new list in place, so reporting a failure would tell the caller that nothing
    // was saved when readers already see the new content.
    const platform::FolderFlushFailureForTesting flush_fails(std::make_error_code(std::errc::io_error));
    ::testing::internal::CaptureStderr();
    const auto written = write_app_agents(list, {agent_in("wss://one.example"), joined}, false);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_app_agents(list)->agents, (std::vector<AppAgent>{agent_in("wss://one.example"), joined}));
}

TEST_F(AppAgentListFileTest, UpgradesTheOlderFormIntoTwoFilesAtStart) {
    // The older form keeps identities and memberships together in one object. A record whose home
    // equals its own relay is an identity, so reading drops that home; the second has a different
    // home and stays a membership. Its "adopted" flag is accepted but not carried over.
    write_file(list, R"({"version":2,"agents":[)" +
                         record_text("wss://one.example", R"(,"home":"wss://one.example")") + "," +
                         record_text("wss://two.example", R"(,"home":"wss://one.example","adopted":true)") +
                         "]}");
    // Deliberately unreadable: with the older form in identities.json, the memberships file must
    // not be consulted.
    write_file(memberships, "[not even json");
    const auto read = read_app_agents(list);
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->older_form);
    ASSERT_EQ(read->agents.size(), 2U);
    EXPECT_FALSE(read->agents[0].home);

    // The refresh splits the older form over the two files and replaces the unreadable memberships
    // on the way.
    ASSERT_TRUE(refresh_app_agents(list));
    auto joined = agent_in("wss://two.example");
    joined.home = "wss://one.example";
    EXPECT_EQ(read_file(list), encode_app_agent_list({agent_in("wss://one.example")}));
    EXPECT_EQ(read_file(memberships), encode_app_agent_list({joined}));
    EXPECT_FALSE(read_app_agents(list)->older_form);
    // Current files are not written again.
    std::filesystem::remove(memberships);
    ASSERT_TRUE(refresh_app_agents(list));
    EXPECT_FALSE(std::filesystem::exists(memberships));
}

TEST_F(AppAgentListFileTest, RefusesFilesOfAnotherShape) {
    // Each case holds the identities text, the memberships text (empty for no file) and the
    // expected error. Version 2.0 is refused because it is not an integer, and the older object
    // form is refused in memberships.json even where identities.json is fine. A flag that is null
    // or a string and an unknown member such as "colour" fail as well.
    const std::vector<std::tuple<std::string, std::string, std::string_view>> cases{
        {"not json", "", records::malformed_app_agents_text},
        {"{}", "", records::malformed_app_agents_text},
        {R"({"version":2.0,"agents":[]})", "", records::malformed_app_agents_text},
        {R"({"version":2,"agents":[],"more":1})", "", records::malformed_app_agents_text},
        {"[]", R"({"version":2,"agents":[]})", records::malformed_app_agents_text},
        {"[" + record_text("wss://one.example", R"(,"adopted":"yes")") + "]", "",
         records::malformed_app_agents_text},
        {"[" + record_text("wss://one.example", R"(,"deleted":null)") + "]", "",
         records::malformed_app_agents_text},
        {"[" + record_text("wss://one.example", R"(,"colour":"red")") + "]", "",
         records::malformed_app_agents_text},
    };
    for (const auto& [identities, joined, text] : cases) {
        write_file(list, identities);
        // Clears what the previous case left, or its memberships could decide this one. Removing a
        // file that is not there is no error.
        std::filesystem::remove(memberships);
        if (!joined.empty()) {
            write_file(memberships, joined);
        }
        const auto read = read_app_agents(list);
        ASSERT_FALSE(read) << identities;
        EXPECT_EQ(read.error(), text) << identities;
    }
    std::filesystem::remove(list);
    // A folder in the list's place can't be read at all, which has a different text from content
    // that was read and found malformed.
    std::filesystem::create_directory(list);
    EXPECT_EQ(read_app_agents(list).error(), list_not_read_text);
}

TEST_F(AppAgentListFileTest, MergedMembershipsTakeTheirHomeNameAndDropDuplicates) {
    auto home = agent_in("wss://one.example");
    home.name = "Home name";
    // Although deleted, this record still holds its pair of key and relay, so the membership for
    // the same pair is dropped in the merge. Of four stored records three remain.
    auto deleted_twin = agent_in("wss://three.example");
    deleted_twin.deleted = true;
    write_file(list, encode_app_agent_list({home, deleted_twin}));
    auto joined = agent_in("wss://two.example");
    joined.home = "wss://one.example";
    auto duplicate = agent_in("wss://three.example");
    duplicate.home = "wss://one.example";
    write_file(memberships, encode_app_agent_list({joined, duplicate}));
    const auto agents = list_app_agents(list);
    ASSERT_TRUE(agents);
    ASSERT_EQ(agents->size(), 3U);
    EXPECT_EQ((*agents)[2].relay, "wss://two.example");
    // The membership was saved with the name "Ada"; the merged list shows the name from the
    // identity at its home instead.
    EXPECT_EQ((*agents)[2].name, "Home name");
}

TEST_F(AppAgentListFileTest, MatchesTheNormalisedCommunityOnly) {
    const auto agent = agent_in("wss://one.example");
    EXPECT_TRUE(app_agent_matches(agent, agent_key, "https://ONE.example/"));
    EXPECT_FALSE(app_agent_matches(agent, agent_key, "http://one.example"));
    EXPECT_FALSE(app_agent_matches(agent, std::string(64, 'b'), "wss://one.example"));
}

TEST_F(AppAgentListFileTest, ChangesWaitForAnotherProcessAndKeepItsRecord) {
    ASSERT_TRUE(write_app_agents(list, {}, false));
    // Kept behind a pointer so that the lock can be released in the middle of the test, before the
    // scope ends.
    auto held = std::make_unique<zuvo::testing::HeldLock>(folder / "agents" / "identities.lock",
                                                          zuvo::testing::HeldLock::Mode::Exclusive);
    // change_app_agents must wait for the lock before it reads the list. Had it read first, its
    // copy would be empty and writing it back would erase the record that arrives during the wait.
    std::thread ours([&] {
        const auto added =
            change_app_agents(list, [](std::vector<AppAgent>& agents) -> std::expected<void, std::string> {
                agents.push_back(agent_in("wss://ours.example"));
                return {};
            });
        EXPECT_TRUE(added) << added.error();
    });
    // What the other process writes while it holds the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // write_app_agents goes through while the lock is held, so it takes no lock itself; code that
    // reads, changes and writes has to go through change_app_agents.
    ASSERT_TRUE(write_app_agents(list, {agent_in("wss://theirs.example")}, false));
    // The lock must go before the join, or this thread would wait for one that is itself waiting
    // for the lock.
    held.reset();
    ours.join();
    const auto agents = list_app_agents(list);
    ASSERT_TRUE(agents);
    // The other record comes first, which shows that ours was appended to the list as it stood
    // after the wait.
    EXPECT_EQ(*agents,
              (std::vector<AppAgent>{agent_in("wss://theirs.example"), agent_in("wss://ours.example")}));
}

}  // namespace app_agent_list_file_test
}  // namespace zuvo::agent_controller::records
