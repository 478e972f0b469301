// Google calls through the real headless program (the test host, whose Google is the loopback
// stand-in), with the agent's refresh token in the test session's keyring under the program's
// own entry name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "app/google/google_settings.hpp"
#include "app/google/google_token_store.hpp"
#include "app/identity/secure_store.hpp"
#include "testing/google/google_stand_in.hpp"
#include "testing/held_lock.hpp"
#include "testing/ipc_session.hpp"
#include "testing/secret_tool.hpp"
#include "testing/session_identity_entry.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::google {
namespace {

using Json = nlohmann::json;

constexpr std::string_view refresh_token = "1//ipc-refresh-token-5f3c";

// Draws one random number per digit and keeps its remainder by 16 as an index into the hex digits,
// until there are 64. No secret key belongs to the result; it only has to name a keyring entry and
// a record that no other test uses.
std::string distinct_agent_key() {
    std::random_device random;
    std::string key;
    while (key.size() < 64) {
        key.push_back("0123456789abcdef"[random() % 16]);
    }
    return key;
}

class GoogleOverIpc : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = zuvo::testing::session_identity_entry_skip_reason()) {
            GTEST_SKIP() << *reason;
        }
        auto started = zuvo::testing::GoogleStandIn::start(
            google_host_names(), "stand-in-client.apps.googleusercontent.com", "stand-in-secret");
        ASSERT_TRUE(started) << started.error();
        google = std::move(*started);
        google->add_refresh_token(std::string(refresh_token));
        clear_entry();
        ASSERT_TRUE(zuvo::testing::secret_tool_store(google_token_service(), google_token_user(agent),
                                                     std::string(refresh_token)));
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped, and a session that was skipped has no
        // entry to clear.
        if (!IsSkipped()) {
            clear_entry();
        }
    }

    // The exit status is dropped, so clearing an entry that a test has already removed does not
    // fail anything. The agent's key is hex digits only and needs no escaping inside the single
    // quotes.
    void clear_entry() const {
        (void)std::system(("secret-tool clear service '" + google_token_service() + "' user '" +
                           google_token_user(agent) + "'")
                              .c_str());
    }

    // Makes the host see a connected account without a sign-in, by writing the record through the
    // agent state command. It uses callback 1, so the tests that call it go on from 2.
    void save_record(zuvo::testing::IpcSession& host) const {
        const std::string record = R"({"email":"ada@example.com","owner":")" + std::string(64, '8') +
                                   R"(","connectedAt":5,"broken":false})";
        // Success is an "ok" that is null, so the fallback has to be something else: with a null
        // fallback, an answer holding only an error would pass too.
        ASSERT_EQ(host.call(1, "app_agent_state_set", {{"key", "zuvo.google." + agent}, {"value", record}})
                      ->value("ok", Json("failed")),
                  Json(nullptr));
    }

    zuvo::testing::IpcSession start_host() {
        auto environment = zuvo::testing::private_zuvo_environment(folder.path());
        environment["ZUVO_TEST_GOOGLE_AUTHORITY"] = google->certificate_authority_pem();
        std::string connect_to;
        for (const std::string& entry : google->connect_to()) {
            // The comma goes in front of every entry but the first, so entries a and b become
            // "a,b".
            connect_to.append(connect_to.empty() ? "" : ",").append(entry);
        }
        environment["ZUVO_TEST_GOOGLE_CONNECT_TO"] = connect_to;
        // Temporary files then land below the folder that found_below searches, and go away with
        // it.
        environment["TMPDIR"] = (folder.path() / "tmp").string();
        return zuvo::testing::IpcSession(zuvo::testing::ipc_test_host_program(), {"10000"}, environment);
    }

    // Whether any file below the folder holds the text.
    static bool found_below(const std::filesystem::path& below, std::string_view text) {
        // Compares raw bytes of regular files only, and stops at the first hit.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(below)) {
            if (entry.is_regular_file() &&
                zuvo::testing::read_file(entry.path()).find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Apart for each test, since the tests that run beside it share the session's keyring.
    std::string agent = distinct_agent_key();
    std::unique_ptr<zuvo::testing::GoogleStandIn> google;
    zuvo::testing::TemporaryFolder folder;
};

TEST_F(GoogleOverIpc, CallsGoogleWithTheKeyringsTokenAndForgetsItOnDisconnect) {
    auto host = start_host();
    const std::string record = R"({"email":"ada@example.com","owner":")" + std::string(64, '8') +
                               R"(","connectedAt":5,"broken":false})";
    ASSERT_EQ(host.call(1, "app_agent_state_set", {{"key", "zuvo.google." + agent}, {"value", record}})
                  ->value("ok", Json("failed")),
              Json(nullptr));
    const Json get = {{"method", "GET"}, {"url", "https://www.googleapis.com/drive/v3/files"}};
    EXPECT_EQ(host.call(2, "google_request", {{"pubkey", agent}, {"request", get}})->value("ok", Json()),
              Json({{"body", {{"method", "GET"}, {"target", "/drive/v3/files"}}}}));
    // The same request again, to show that the access token from the first call is reused: the
    // count below stays at one refresh for two calls.
    EXPECT_EQ(host.call(3, "google_request", {{"pubkey", agent}, {"request", get}})->value("ok", Json()),
              Json({{"body", {{"method", "GET"}, {"target", "/drive/v3/files"}}}}));
    EXPECT_EQ(google->refreshes(), 1u);
    EXPECT_EQ(host.call(4, "google_status", {{"pubkey", agent}})->value("ok", Json())["account"]["email"],
              "ada@example.com");

    // Compares the whole answer, so an "err" beside the "ok" or a wrong callback would fail as
    // well.
    EXPECT_EQ(*host.call(5, "google_disconnect", {{"pubkey", agent}}),
              Json({{"callback", 5}, {"ok", nullptr}}));
    EXPECT_EQ(google->revoked_tokens(), std::vector<std::string>{std::string(refresh_token)});
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(google_token_service(), google_token_user(agent)), "");
    EXPECT_EQ(host.call(6, "google_status", {{"pubkey", agent}})->value("ok", Json()),
              Json({{"configured", true}, {"account", nullptr}}));
    // The message is only built when the check fails, so front() is never asked of an empty list.
    EXPECT_TRUE(google->faults().empty()) << google->faults().front();
    // Searched while the host still runs, so files it would remove on exit are looked at too.
    EXPECT_FALSE(found_below(folder.path(), refresh_token));
    EXPECT_FALSE(found_below(folder.path(), "access-1"));
}

TEST_F(GoogleOverIpc, ALockedEntryKeepsTheAccountAndAnUnreachableRevocationStillForgetsIt) {
    auto host = start_host();
    save_record(host);
    // The test makes the folder itself, which also works if the host has made it already.
    const auto locks = folder.path() / "home" / ".zuvo" / "credential-locks";
    std::filesystem::create_directories(locks);
    {
        // The file name comes from the same service and user as the token's entry, so the host's
        // disconnect meets this lock. The block ends the hold; without that, the second disconnect
        // below would be refused as well.
        zuvo::testing::HeldLock held(
            locks / identity::credential_lock_file_name(google_token_service(), google_token_user(agent)),
            zuvo::testing::HeldLock::Mode::Exclusive);
        EXPECT_EQ(host.call(2, "google_disconnect", {{"pubkey", agent}})->value("err", Json()),
                  Json(std::string(google_storage_text)));
    }
    // The refused disconnect must change nothing: the record and the token are both still there,
    // so it can be tried again.
    EXPECT_EQ(host.call(3, "google_status", {{"pubkey", agent}})->value("ok", Json())["account"]["email"],
              "ada@example.com");
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(google_token_service(), google_token_user(agent)),
              refresh_token);

    // The host keeps the addresses it was started with, and nobody answers there now.
    // Disconnecting still succeeds, since forgetting the account here does not depend on the
    // revocation.
    google.reset();
    EXPECT_EQ(*host.call(4, "google_disconnect", {{"pubkey", agent}}),
              Json({{"callback", 4}, {"ok", nullptr}}));
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(google_token_service(), google_token_user(agent)), "");
    EXPECT_EQ(host.call(5, "google_status", {{"pubkey", agent}})->value("ok", Json()),
              Json({{"configured", true}, {"account", nullptr}}));
}

TEST_F(GoogleOverIpc, ARefusedRefreshRewritesTheRecordAsBrokenAndTheNextCallAsksNobody) {
    auto host = start_host();
    save_record(host);
    // In OAuth, invalid_grant says that the refresh token itself is no longer good, so trying
    // again can't help. That is why the host marks the account broken instead of reporting a
    // passing failure.
    google->relay().enqueue_for("/token",
                                zuvo::testing::ScriptedReply::with_body(400, R"({"error":"invalid_grant"})"));
    const Json get = {{"method", "GET"}, {"url", "https://gmail.googleapis.com/gmail/v1/users/me/messages"}};
    const Json broken =
        "Google no longer accepts this agent's sign-in. Its host needs to reconnect the account in "
        "the agent's settings.";
    EXPECT_EQ(host.call(2, "google_request", {{"pubkey", agent}, {"request", get}})->value("err", Json()),
              broken);
    EXPECT_EQ(host.call(3, "google_status", {{"pubkey", agent}})->value("ok", Json())["account"]["broken"],
              true);
    // Counted after the refusal and compared after the next call: an equal count shows that the
    // second error came from the record, with no request sent.
    const auto asked = google->relay().requests().size();
    EXPECT_EQ(host.call(4, "google_request", {{"pubkey", agent}, {"request", get}})->value("err", Json()),
              broken);
    EXPECT_EQ(google->relay().requests().size(), asked);
}

}  // namespace
}  // namespace zuvo::app::google
