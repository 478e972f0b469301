// The Google sign-in through the real headless program (the test host, whose Google is the
// loopback stand-in) for an agent created there, signed in as the agent's owner over the test
// session's keyring: the refresh token lands in the keyring under its fixed names and the account
// record in the profile's agent state, and disconnecting or deleting the agent removes both.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent-controller/config/zuvo_origin.hpp"
#include "app/google/google_callback.hpp"
#include "app/google/google_settings.hpp"
#include "app/identity/identity_credential.hpp"
#include "core/url/form_urlencoded.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/eventually.hpp"
#include "testing/google/google_stand_in.hpp"
#include "testing/ipc_session.hpp"
#include "testing/raw_loopback_client.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::google {
namespace {

using Json = nlohmann::json;

// The names are written out here, not taken from the code: they are what outlives a release.
const std::string running_identifier = "com.zuvo.app.desktop";
const std::string token_service = "com.zuvo.app.desktop.google";
const std::string agent_key_service = "com.zuvo.app.desktop.agents";
// One value serves as the agent's destination, as part of its key's entry name, as the relay when
// deleting and in the seal. They have to agree, or TearDown would clear a different entry from the
// one the host wrote.
const std::string agent_community = "wss://one.zuvo.test";
// What the stand-in's code exchange hands out for the first code.
const std::string exchanged_refresh_token = "1//refresh-4/code-1";

// The browser's request to the sign-in's listener and what came back.
struct ListenerAnswer {
    // Stays 0 when there was no approval or no complete HTTP/1.1 answer, so a check for 200 fails
    // without a separate error path.
    int status = 0;
    bool no_store = false;
    std::string page;
};

class GoogleSignInOverIpc : public zuvo::testing::IdentityEntryTest {
protected:
    void SetUp() override {
        IdentityEntryTest::SetUp();
        // A skip in the base only leaves the base's SetUp, so it has to be asked for here before
        // the keyring is touched.
        if (IsSkipped()) {
            return;
        }
        // The owner's secret key must be stored before the host starts and creates the agent. It
        // is the fixture's key 1, the same one the owner field takes its public key from.
        ASSERT_TRUE(zuvo::testing::secret_tool_store(identity::identity_credential_service(), "human",
                                                     zuvo::testing::IdentityFixture::nsec_of(1)));
        auto started = zuvo::testing::GoogleStandIn::start(
            google_host_names(), "stand-in-client.apps.googleusercontent.com", "stand-in-secret");
        ASSERT_TRUE(started) << started.error();
        google = std::move(*started);
        session = start_host();
        agent = create_agent();
    }
    void TearDown() override {
        // Empty when SetUp skipped or the agent could not be created; then there are no entry
        // names to build.
        if (!agent.empty()) {
            // An agent can have two entries: its Google token, and its own key, whose user is
            // derived from the agent and the community together. Both are cleared here even if the
            // test stopped before its own disconnect or deletion.
            for (const auto& [service, user] :
                 {std::pair{token_service, "agent:" + agent},
                  std::pair{agent_key_service, "agent:" + agent_controller::config::membership_credential_id(
                                                              agent, agent_community)}}) {
                (void)std::system(
                    ("secret-tool clear service '" + service + "' user '" + user + "'").c_str());
            }
        }
        IdentityEntryTest::TearDown();
    }

    std::unique_ptr<zuvo::testing::IpcSession> start_host() {
        auto environment = zuvo::testing::private_zuvo_environment(folder.path());
        environment["ZUVO_TEST_RUNNING_IDENTIFIER"] = running_identifier;
        environment["ZUVO_TEST_GOOGLE_AUTHORITY"] = google->certificate_authority_pem();
        std::string connect_to;
        for (const std::string& entry : google->connect_to()) {
            connect_to.append(connect_to.empty() ? "" : ",").append(entry);
        }
        environment["ZUVO_TEST_GOOGLE_CONNECT_TO"] = connect_to;
        const std::string program = zuvo::testing::ipc_test_host_program().string();
        // The shell is there only to append standard error to a file that expect_forgotten reads.
        // With exec the host takes the shell's place, so the session's child process is the host
        // itself and its exit is the one waited for.
        return std::make_unique<zuvo::testing::IpcSession>(
            "/bin/sh",
            std::vector<std::string>{"-c", "exec '" + program + "' 10000 2>>'" + errors.string() + "'"},
            environment);
    }

    // Numbers each call from the shared counter and takes the callback out of the answer, so tests
    // compare just the "ok" or "err" part. A missing answer becomes a string, which equals no
    // expected object and contains no "ok".
    Json call(const std::string& command, Json payload) {
        const auto answer = session->call(++callback, command, std::move(payload));
        if (!answer) {
            return Json("no answer to " + command);
        }
        Json without = *answer;
        without.erase("callback");
        return without;
    }

    // GoogleTest's ASSERT macros need a void function, so a failure is recorded and an empty key
    // returned. SetUp then finishes normally, which is why each test first asserts that the agent
    // is not empty.
    std::string create_agent() {
        const Json created = call("app_agent_create", {{"destination", agent_community},
                                                       {"owner", owner},
                                                       {"agentType", "assistant"},
                                                       {"name", "Ada"}});
        if (!created.contains("ok")) {
            ADD_FAILURE() << created.dump();
            return "";
        }
        return created["ok"]["pubkey"].get<std::string>();
    }

    static std::uint16_t port_of(std::string_view link) {
        for (const auto& [name, value] : url::form_urldecode_pairs(link.substr(link.find('?') + 1))) {
            if (name == "redirect_uri") {
                return static_cast<std::uint16_t>(std::stoi(value.substr(value.rfind(':') + 1)));
            }
        }
        return 0;
    }

    // The person approves the link at the stand-in and the browser comes back to the listener.
    ListenerAnswer come_back(const std::string& link) {
        const auto back = google->approve(link);
        if (!back) {
            ADD_FAILURE() << google->faults().back();
            return {};
        }
        const std::uint16_t port = port_of(link);
        const std::string target = back->substr(back->find('/', std::string_view("http://").size()));
        const std::string bytes = zuvo::testing::raw_loopback_exchange(
            port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
        const std::size_t end = bytes.find("\r\n\r\n");
        if (!bytes.starts_with("HTTP/1.1 ") || end == std::string::npos) {
            return {};
        }
        // "HTTP/1.1 " is 9 characters long, so the three digits of the status start at index 9.
        // The header is looked for only before the blank line, so the page's own text can't pass
        // for it.
        return {.status = std::stoi(bytes.substr(9, 3)),
                .no_store = bytes.substr(0, end).find("\r\nCache-Control: no-store\r\n") != std::string::npos,
                .page = bytes.substr(end + 4)};
    }

    // A whole kept sign-in: the link, the browser's return while the wait is pending, and the
    // account the wait answers, as the program wrote it.
    std::string connect() {
        const Json link = call("google_connect", {{"pubkey", agent}, {"owner", owner}, {"name", "Ada"}});
        if (!link.contains("ok")) {
            ADD_FAILURE() << link.dump();
            return {};
        }
        // Takes its number from the same counter as call(), so no two requests share a callback.
        const std::uint64_t waiting = ++callback;
        // Sent without waiting for the answer, because that answer only comes once the browser has
        // returned, which is the next step here. Using call() would block before come_back could
        // run.
        session->send({{"cmd", "google_connect_wait"},
                       {"callback", waiting},
                       {"payload", {{"pubkey", agent}}},
                       {"window", "main"}});
        const ListenerAnswer answered = come_back(link["ok"]);
        EXPECT_EQ(answered.status, 200);
        EXPECT_TRUE(answered.no_store);
        EXPECT_EQ(answered.page,
                  google_callback_page("ada@example.com is now connected to Ada. You can close this page."));
        // The listener may close a moment after its page has arrived, so the port is tried
        // repeatedly until a connection fails.
        EXPECT_TRUE(zuvo::testing::eventually([port = port_of(link["ok"].get<std::string>())] {
            return !zuvo::testing::RawLoopbackClient::connect(port);
        })) << "the listener closes after the outcome";
        // Works on the raw line, since parsing would lose the order of the keys that the tests
        // compare. With callback 3 the prefix {"callback":3,"ok": is 19 characters; cutting it and
        // the closing brace leaves the account exactly as the host wrote it.
        const std::string prefix = R"({"callback":)" + std::to_string(waiting) + R"(,"ok":)";
        const std::string line = session->answer_line(waiting).value_or("no answer");
        if (!line.starts_with(prefix)) {
            ADD_FAILURE() << line;
            return "";
        }
        return line.substr(prefix.size(), line.size() - prefix.size() - 1);
    }

    // The record as written, in its keys' order.
    std::string record_of(std::uint64_t connected_at) const {
        return R"({"email":"ada@example.com","owner":")" + owner + R"(","connectedAt":)" +
               std::to_string(connected_at) + R"(,"broken":false})";
    }

    // The file is named after the agent state key, in the folder of the identifier that start_host
    // passes on.
    std::filesystem::path record_file() const {
        return folder / "home" / ".config" / running_identifier / "agents" / "state" /
               ("zuvo.google." + agent);
    }

    std::string standard_error() const {
        std::ifstream stream(errors);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // After a forgetting: revoked at Google, and nothing of it left here.
    void expect_forgotten() {
        EXPECT_EQ(google->revoked_tokens(), std::vector<std::string>{exchanged_refresh_token});
        EXPECT_EQ(zuvo::testing::secret_tool_lookup(token_service, "agent:" + agent), "");
        EXPECT_FALSE(std::filesystem::exists(record_file()));
        EXPECT_EQ(call("google_status", {{"pubkey", agent}}),
                  Json({{"ok", {{"configured", true}, {"account", nullptr}}}}));
        EXPECT_TRUE(google->faults().empty()) << google->faults().front();
        session->close_input();
        ASSERT_TRUE(session->wait_for_exit(std::chrono::seconds(15)));
        // Read only after the exit, when the host can write nothing more. An empty text means that
        // the whole run, from creating the agent on, logged no complaint.
        EXPECT_EQ(standard_error(), "");
    }

    // Declared before errors, which is built from it, and before the session, so the folder is
    // removed only after the session object is gone.
    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path errors = folder / "errors";
    std::string owner = zuvo::testing::IdentityFixture::public_key_of(1);
    std::unique_ptr<zuvo::testing::GoogleStandIn> google;
    std::unique_ptr<zuvo::testing::IpcSession> session;
    std::uint64_t callback = 0;
    std::string agent;
};

TEST_F(GoogleSignInOverIpc, AKeptSignInLandsInTheKeyringAndTheProfileAndDisconnectingRemovesBoth) {
    ASSERT_FALSE(agent.empty());
    const std::string written = connect();
    // Parses without exceptions: a bad text gives a discarded value, and the next check then fails
    // and prints it.
    const Json account = Json::parse(written, nullptr, false);
    ASSERT_TRUE(account.is_object()) << written;
    // The test can't know the time of the sign-in beforehand, so it takes connectedAt from the
    // answer and rebuilds the rest. The answer and the file must then both match that text byte
    // for byte.
    const std::string record = record_of(account.value("connectedAt", 0ull));
    EXPECT_EQ(written, record);
    // Also catches a missing connectedAt, which would have been read as 0 on both sides of the
    // comparison above.
    EXPECT_GT(account.value("connectedAt", 0ull), 1'700'000'000ull);
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(token_service, "agent:" + agent), exchanged_refresh_token);
    EXPECT_EQ(zuvo::testing::read_file(record_file()), record);
    EXPECT_EQ(call("google_status", {{"pubkey", agent}}),
              Json({{"ok", {{"configured", true}, {"account", account}}}}));
    // The sign-in's access token serves the agent's first call.
    const Json get = {{"method", "GET"}, {"url", "https://www.googleapis.com/drive/v3/files"}};
    EXPECT_EQ(call("google_request", {{"pubkey", agent}, {"request", get}}),
              Json({{"ok", {{"body", {{"method", "GET"}, {"target", "/drive/v3/files"}}}}}}));
    // No refresh at all, unlike a host that starts with only the keyring's token and needs one for
    // its first call.
    EXPECT_EQ(google->refreshes(), 0u);

    EXPECT_EQ(call("google_disconnect", {{"pubkey", agent}}), Json({{"ok", nullptr}}));
    expect_forgotten();
}

TEST_F(GoogleSignInOverIpc, DeletingTheAgentForgetsItsGoogleAccount) {
    ASSERT_FALSE(agent.empty());
    ASSERT_FALSE(connect().empty());
    // Makes sure the token is there before the deletion; otherwise finding nothing afterwards
    // would prove nothing.
    ASSERT_EQ(zuvo::testing::secret_tool_lookup(token_service, "agent:" + agent), exchanged_refresh_token);
    // No disconnect is called in this test. The three deletion steps alone have to revoke the
    // token and remove its entry and record.
    EXPECT_EQ(call("app_agent_begin_delete", {{"pubkey", agent}}), Json({{"ok", nullptr}}));
    EXPECT_EQ(call("app_agent_hold_removal", {{"pubkey", agent}, {"relay", agent_community}}),
              Json({{"ok", nullptr}}));
    EXPECT_EQ(call("app_agent_delete", {{"pubkey", agent}, {"relay", agent_community}}),
              Json({{"ok", nullptr}}));
    expect_forgotten();
}

// The owner seals a sign-in for the agent, which leaves nothing here; where the agent is hosted
// (here too), the adoption keeps it as a kept sign-in would.
TEST_F(GoogleSignInOverIpc, ASealedSignInKeepsNothingUntilTheAgentsHostAdoptsIt) {
    ASSERT_FALSE(agent.empty());
    // The same seal goes into the sign-in and into the adoption, so both name the same community
    // and request.
    const Json seal = {{"zuvo", agent_community}, {"id", "request-7"}};
    const Json link =
        call("google_connect_sealed", {{"pubkey", agent}, {"owner", owner}, {"name", "Ada"}, {"seal", seal}});
    ASSERT_TRUE(link.contains("ok")) << link.dump();
    // Here the browser returns before anyone waits, the other way round from connect(). The host
    // has to keep the outcome until google_connect_wait asks for it.
    const ListenerAnswer answered = come_back(link["ok"]);
    EXPECT_EQ(answered.status, 200);
    const Json sealed = call("google_connect_wait", {{"pubkey", agent}});
    ASSERT_TRUE(sealed.contains("ok")) << sealed.dump();
    const std::string text = sealed["ok"].value("sealed", "");
    EXPECT_TRUE(text.starts_with(owner + ":")) << text;
    // The sign-in is complete at this point, but its token exists here only inside the sealed
    // text: neither the keyring nor the profile has anything of it.
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(token_service, "agent:" + agent), "");
    EXPECT_FALSE(std::filesystem::exists(record_file()));

    const Json adopted = call(
        "google_adopt",
        {{"pubkey", agent}, {"relay", agent_community}, {"owner", owner}, {"seal", seal}, {"sealed", text}});
    ASSERT_TRUE(adopted.contains("ok")) << adopted.dump();
    EXPECT_EQ(adopted["ok"]["email"], "ada@example.com");
    // The adoption answers with the plain account and doesn't hand the sealed text back.
    EXPECT_FALSE(adopted["ok"].contains("sealed"));
    // From here on everything matches a kept sign-in: the same token in the same entry and the
    // same form of record, so disconnecting has to clear it in the same way.
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(token_service, "agent:" + agent), exchanged_refresh_token);
    EXPECT_EQ(zuvo::testing::read_file(record_file()), record_of(adopted["ok"].value("connectedAt", 0ull)));
    EXPECT_EQ(call("google_disconnect", {{"pubkey", agent}}), Json({{"ok", nullptr}}));
    expect_forgotten();
}

}  // namespace
}  // namespace zuvo::app::google
