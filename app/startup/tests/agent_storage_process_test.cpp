// The agents' storage through the real program: the start-up move of "agents2", the upgrade of an
// older list, and the removal of the agents' secrets that a sign-out asks for, with the test
// session's keyring read from outside by secret-tool.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "agent-controller/config/zuvo_origin.hpp"
#include "app/startup/storage_locations.hpp"
#include "app/startup/tests/folder_tree.hpp"
#include "platform/environment.hpp"
#include "platform/process_job.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/child_process.hpp"
#include "testing/held_lock.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::startup {
namespace {

using Tree = std::map<std::string, std::string>;

// One finished run of the program. An exit code of -1 means that none was reported, and error
// holds all that the run wrote to standard error.
struct AgentStartRun {
    int exit_code = -1;
    std::string error;
};

// Agent secrets can sit under either of these two keyring services. The tests seed and read both,
// so a removal that clears just one is noticed.
const std::string agent_secret_service = "com.zuvo.app.desktop.agents";
const std::string agent_older_secret_service = "com.zuvo.app.desktop.agents-store";

// Gives 64 hexadecimal digits, the shape of a public key. The keyring is not part of the temporary
// home, so fresh keys keep a run from meeting secrets that an earlier one left. Taking the
// remainder by 16 favours no digit, as 16 divides the generator's range evenly.
std::string random_agent_key() {
    std::mt19937_64 random(std::random_device{}());
    std::string key;
    while (key.size() < 64) {
        key.push_back("0123456789abcdef"[random() % 16]);
    }
    return key;
}

class AgentStorageProcessTest : public zuvo::testing::IdentityEntryTest {
protected:
    // Must agree with XDG_CONFIG_HOME as set in start() and with the release identifier, or the
    // tests would arrange files that the program never looks at.
    std::filesystem::path user() const { return home / "config" / "com.zuvo.app.desktop"; }

    // Runs the program once to its end and returns what it left. The lines become its whole
    // standard input, so it meets the end of input after the last one, or at once when there are
    // none.
    AgentStartRun start(const std::vector<std::string>& lines = {}) const {
        std::string input;
        for (const auto& line : lines) {
            input += line + "\n";
        }
        put_file(home / "agent-input", input);
        platform::Environment environment = platform::current_environment();
        // These four variables keep the program's storage inside the temporary home. The rest of
        // the environment is inherited.
        environment["HOME"] = home.path().string();
        environment["XDG_CONFIG_HOME"] = (home / "config").string();
        environment["XDG_DATA_HOME"] = (home / "data").string();
        environment["XDG_CACHE_HOME"] = (home / "cache").string();
        platform::ProcessCommand command;
        command.program = "/bin/sh";
        // Because of exec the program replaces the shell, so the job's exit status is the
        // program's own. Standard error goes to a file, which is read only after the end, so no
        // pipe has to be drained while waiting.
        command.arguments = {"-c", "exec '" ZUVO_BINARY_DIR "/app/zuvo' --ipc-stdio <'" +
                                       (home / "agent-input").string() + "' >/dev/null 2>'" +
                                       (home / "agent-error").string() + "'"};
        command.environment = std::move(environment);
        command.output = platform::StandardStream::NullDevice;
        auto job = platform::ProcessJob::start(command);
        EXPECT_TRUE(job);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!job->exit_status() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Without the kill, the wait below would last as long as a program that hangs. The failure
        // is already recorded at this point, and the run still returns what was written.
        if (!job->exit_status()) {
            ADD_FAILURE() << "the program did not end within 40 s";
            job->kill_group();
        }
        const auto status = job->wait_for_exit().value_or(platform::ExitStatus{});
        AgentStartRun ended;
        // A program ended by a signal has no exit code; -1 then matches neither the 0 nor the 1
        // that the tests expect.
        ended.exit_code = status.exit_code.value_or(-1);
        ended.error = file_content(home / "agent-error");
        return ended;
    }

    // Builds one list entry as JSON text. Nothing is escaped, so the values must be free of quotes
    // and backslashes. The extra part lands just before the closing brace and has to start with a
    // comma, as in ,"deleted":true.
    static std::string record(const std::string& pubkey, const std::string& relay,
                              const std::string& extra = "") {
        return R"({"pubkey":")" + pubkey + R"(","relay":")" + relay +
               R"(","owner":"o","auth":"[]","name":"N")" + extra + "}";
    }
    // Stores the one-letter secret "s" under both services for the same account. The account is
    // derived from key and relay together, so the same key on another relay would be another
    // secret. A failed ASSERT leaves only this helper, not the calling test.
    void seed_secret(const std::string& pubkey, const std::string& relay) const {
        const auto account = "agent:" + agent_controller::config::membership_credential_id(pubkey, relay);
        for (const auto& service : {agent_secret_service, agent_older_secret_service}) {
            ASSERT_TRUE(zuvo::testing::secret_tool_store(service, account, "s"));
        }
    }
    // Joins the two lookups, so the length tells how many secrets are left: "ss" when both remain,
    // "s" when one does, and an empty string when both are gone.
    static std::string secrets_of(const std::string& pubkey, const std::string& relay) {
        const auto account = "agent:" + agent_controller::config::membership_credential_id(pubkey, relay);
        return zuvo::testing::secret_tool_lookup(agent_secret_service, account) +
               zuvo::testing::secret_tool_lookup(agent_older_secret_service, account);
    }

    testing::TemporaryFolder home;
};

// The older form is an object with a version and one list for every relay. Both records have the
// same key and home; the one whose relay is its home becomes an identity, the other a membership.
TEST_F(AgentStorageProcessTest, AnOlderListIsRewrittenAtStartAndABrokenOneIsReported) {
    const auto key = std::string(64, 'a');
    put_file(user() / "agents/identities.json",
             R"({"version":2,"agents":[)" +
                 record(key, "wss://one.example", R"(,"home":"wss://one.example")") + "," +
                 record(key, "wss://two.example", R"(,"home":"wss://one.example")") + "]}");
    const auto started = start();
    EXPECT_EQ(started.exit_code, 0) << started.error;
    const auto fields =
        "\n    \"owner\": \"o\",\n    \"auth\": \"[]\",\n    \"type\": \"\",\n    \"name\": \"N\"";
    // Compared byte for byte, indentation included. The identity loses its home field, as its
    // relay already says the same, while the membership keeps it. An empty type is added to both.
    EXPECT_EQ(file_content(user() / "agents/identities.json"),
              "[\n  {\n    \"pubkey\": \"" + key + "\",\n    \"relay\": \"wss://one.example\"," + fields +
                  "\n  }\n]");
    EXPECT_EQ(file_content(user() / "agents/memberships.json"),
              "[\n  {\n    \"pubkey\": \"" + key + "\",\n    \"relay\": \"wss://two.example\"," + fields +
                  ",\n    \"home\": \"wss://one.example\"\n  }\n]");

    // A list that can't be parsed is reported but doesn't stop the start: the exit code stays 0.
    put_file(user() / "agents/identities.json", "{broken");
    const auto broken = start();
    EXPECT_EQ(broken.exit_code, 0);
    EXPECT_EQ(broken.error,
              "Saved agent identities were not upgraded: Saved agent identities are malformed\n");
}

TEST_F(AgentStorageProcessTest, Agents2IsMovedUnlessAgentsExistsOrAnotherCopyRuns) {
    put_file(user() / "agents2/identities.json", "[]");
    {
        // This is the instance lock file that every build shares. A shared hold is enough to block
        // the move, so the program must need the lock for itself alone. The inner scope releases
        // it before the next start.
        const zuvo::testing::HeldLock other_copy(home / "config" / ".com.zuvo.app.desktop.instance.lock",
                                                 zuvo::testing::HeldLock::Mode::Shared);
        const auto waited = start();
        EXPECT_EQ(waited.exit_code, 1);
        EXPECT_EQ(
            waited.error,
            "zuvo: Close other Zuvo copies, then reopen Zuvo to migrate agent storage. Nothing was moved.\n");
        // The whole tree is compared, which also shows that the refused start created no empty
        // "agents" folder.
        EXPECT_EQ(folder_tree(user()), (Tree{{"agents2", "/"}, {"agents2/identities.json", "[]"}}));
    }
    const auto moved = start();
    EXPECT_EQ(moved.exit_code, 0) << moved.error;
    EXPECT_EQ(file_content(user() / "agents/identities.json"), "[]");
    EXPECT_FALSE(std::filesystem::exists(user() / "agents2"));

    // The "agents" folder is still there from the move above, so putting "agents2" back produces
    // the conflict.
    put_file(user() / "agents2/identities.json", "[]");
    const auto conflict = start();
    EXPECT_EQ(conflict.exit_code, 1);
    EXPECT_EQ(
        conflict.error,
        "zuvo: Both agents and agents2 storage exist. Resolve the conflicting folders before reopening Zuvo; "
        "nothing was moved.\n");
}

// Covers three kinds of agent: one in the list, one in the list but marked deleted, and one known
// only to the agent controller's registry.
TEST_F(AgentStorageProcessTest, ASignOutThatRemovesAgentsDeletesTheirSecretsAtTheNextStart) {
    const auto listed = random_agent_key();
    const auto deleted = random_agent_key();
    const auto registered = random_agent_key();
    put_file(user() / "agents/identities.json",
             "[" + record(listed, "wss://one.example") + "," +
                 record(deleted, "wss://one.example", R"(,"deleted":true)") + "]");
    // The same function derives the account in seed_secret, so this credentialId leads to the
    // secret seeded for the registered agent.
    const auto id = agent_controller::config::membership_credential_id(registered, "wss://reg.example");
    put_file(user() / "agent-controller/agents.json",
             R"({"version":1,"agents":[{"id":")" + id + R"(","pubkey":")" + registered +
                 R"(","relayUrl":"wss://reg.example","credentialId":")" + id + R"("}]})");
    seed_secret(listed, "wss://one.example");
    seed_secret(deleted, "wss://one.example");
    seed_secret(registered, "wss://reg.example");

    // The command removes agents only as part of an erase; a sign-out staged that keeps the folders
    // (as another build may stage it) still removes every secret.
    put_file(home / "config" / sign_out_marker_name("com.zuvo.app.desktop"),
             R"({"wipe":false,"removeAgents":true})");
    {
        // Stands for another process using the controller's storage. Even a shared hold makes the
        // removal refuse.
        const zuvo::testing::HeldLock elsewhere(user() / "agent-controller/controller.lock",
                                                zuvo::testing::HeldLock::Mode::Shared);
        const auto refused = start();
        EXPECT_EQ(refused.exit_code, 1);
        // Only the beginning is compared, as the text that ends start-up follows the diagnostic
        // line.
        EXPECT_TRUE(refused.error.starts_with(
            "zuvo: sign out did not finish: remove agent keys: Another Zuvo app owns this agent storage\n"))
            << refused.error;
        EXPECT_EQ(secrets_of(registered, "wss://reg.example"), "ss");
    }
    // Nothing is staged again: the refused start left the marker in place, and this one finishes
    // the same sign-out.
    const auto finished = start();
    EXPECT_EQ(finished.exit_code, 0) << finished.error;
    EXPECT_EQ(secrets_of(listed, "wss://one.example"), "");
    EXPECT_EQ(secrets_of(registered, "wss://reg.example"), "");
    // An entry marked deleted is passed over by the removal, so both of its secrets are still
    // there.
    EXPECT_EQ(secrets_of(deleted, "wss://one.example"), "ss");
    EXPECT_FALSE(std::filesystem::exists(user() / "agents2"));

    const auto account =
        "agent:" + agent_controller::config::membership_credential_id(deleted, "wss://one.example");
    // Clears the two secrets that the sign-out left behind, since they live in the session's
    // keyring and not in the temporary home. The checks above are all EXPECTs, so a failing one
    // doesn't skip this.
    for (const auto& service : {agent_secret_service, agent_older_secret_service}) {
        zuvo::testing::command_status("secret-tool clear service '" + service + "' user '" + account + "'");
    }
}

}  // namespace
}  // namespace zuvo::app::startup
