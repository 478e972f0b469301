// Token requests, the refresh, forgetting an account and the status and disconnect commands,
// against a loopback stand-in of Google's hosts.
#include <gtest/gtest.h>

#include <sstream>

#include "app/google/google_accounts.hpp"
#include "app/google/google_forget_account.hpp"
#include "app/google/google_token_request.hpp"
#include "app/identity/secure_store.hpp"
#include "testing/app/google_fixture.hpp"
#include "testing/held_lock.hpp"

namespace zuvo::app::google {
namespace {

using zuvo::testing::ScriptedReply;

// The helpers wrap the awaitables of a refresh and a forget in `run`, so a test reads as plain
// calls that give back the outcome.
class GoogleTokenTest : public zuvo::testing::GoogleStandInTest {
protected:
    std::expected<records::Granted, GoogleRefreshFailure> refresh(std::string_view token) {
        return run(google_refresh_access_token(*fixture.host, *fixture.host->client(),
                                               SecretBytes(std::string_view(token))));
    }
    // Queues one scripted answer for "/token", refreshes against it and gives back the failure's
    // code. An empty result also stands for a refresh that succeeded, so the expectation inside is
    // what tells the two apart: a test comparing with `nullopt` relies on it.
    std::optional<std::string> refusal_of(ScriptedReply reply) {
        google->relay().enqueue_for("/token", std::move(reply));
        const auto answer = refresh("refresh-1");
        EXPECT_FALSE(answer);
        return answer ? std::nullopt : answer.error().code;
    }
    // Warnings of every call gather in the same stream, so a test that forgets twice and compares
    // the text must clear it in between.
    std::expected<void, std::string> forget(std::string pubkey = std::string(agent)) {
        return run(google_forget_account(fixture.host, blocking(), std::move(pubkey), warnings));
    }
    // Reads the backend directly under the "agent:" name instead of going through the account
    // code, so a test sees what is really stored. Any failed read gives `nullopt`, not only a
    // missing entry.
    std::optional<std::string> stored_token() const {
        const auto read = fixture.backend->read({google_token_service(), "agent:" + std::string(agent)});
        return read ? std::optional(std::string(read->view())) : std::nullopt;
    }

    std::ostringstream warnings;
};

TEST_F(GoogleTokenTest, ARefreshPostsTheFourPairsInOrderAndReadsTheGrant) {
    // The space, slash and plus are there to exercise form encoding: they must arrive as "+",
    // "%2F" and "%2B", while the grant still matches the plain token.
    google->add_refresh_token("refresh /+1");
    const auto granted = refresh("refresh /+1");
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->access_token.view(), "access-1");
    EXPECT_EQ(granted->expires_in, 3600u);
    const auto requests = google->relay().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("host"), "oauth2.googleapis.com");
    EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=refresh+%2F%2B1&client_id=" +
                                    std::string(zuvo::testing::google_test_client_id) +
                                    "&client_secret=test-secret");
    EXPECT_TRUE(google->faults().empty()) << google->faults().front();
}

TEST_F(GoogleTokenTest, RefusalsGiveGooglesCodeCutToEightyCharactersOrNone) {
    EXPECT_EQ(refusal_of(ScriptedReply::with_body(400, R"({"error":"invalid_grant","error_description":1})")),
              "invalid_grant");
    // A code of 100 characters must come back as its first 80.
    const std::string long_code(100, 'x');
    EXPECT_EQ(refusal_of(ScriptedReply::with_body(400, R"({"error":")" + long_code + R"("})")),
              std::string(80, 'x'));
    // An `error` that is an object is still a failure, but gives no code.
    EXPECT_EQ(refusal_of(ScriptedReply::with_body(400, R"({"error":{"code":1}})")), std::nullopt);
    EXPECT_EQ(refusal_of(ScriptedReply::with_body(500, "not json")), std::nullopt);
    // Status 200 is not enough: a grant without `expires_in` counts as a failure, one without a
    // code.
    EXPECT_EQ(refusal_of(ScriptedReply::with_body(200, R"({"access_token":"a"})")), std::nullopt);
    // The whole body would name "invalid_grant", but an answer broken off midway must not yield a
    // code.
    EXPECT_EQ(refusal_of(ScriptedReply::cut_midway(R"({"error":"invalid_grant"})", 5)), std::nullopt);
}

TEST_F(GoogleTokenTest, ATokenAnswerIsReadUpToItsLimit) {
    const std::string grant = R"({"access_token":"a","expires_in":1})";
    // Trailing spaces keep the JSON valid, so size alone decides. The grant has 35 characters;
    // 65,501 spaces bring it to 65,536, which is accepted, and one more space makes the next
    // answer a failure without a code.
    google->relay().enqueue_for(
        "/token", ScriptedReply::with_body(200, grant + std::string(65'536 - grant.size(), ' ')));
    EXPECT_TRUE(refresh("refresh-1"));
    EXPECT_EQ(refusal_of(ScriptedReply::with_body(200, grant + std::string(65'537 - grant.size(), ' '))),
              std::nullopt);
}

TEST_F(GoogleTokenTest, ForgettingRevokesThenRemovesTokenCacheAndRecord) {
    connect();
    // Puts an access token in the cache beside the stored refresh token and the record, so that
    // the removal of all three can be checked.
    fixture.host->access_tokens().cache(agent, SecretBytes(std::string_view("cached")), 3600);
    ASSERT_TRUE(forget());
    EXPECT_EQ(google->revoked_tokens(), std::vector<std::string>{"refresh-1"});
    EXPECT_EQ(stored_token(), std::nullopt);
    EXPECT_FALSE(fixture.host->access_tokens().look_up(agent));
    // The star unwraps the outcome of the read; what is expected to be false is the account inside
    // it.
    EXPECT_FALSE(*google_load_account(*fixture.host, agent));
    EXPECT_TRUE(warnings.str().empty());
    EXPECT_TRUE(google->faults().empty());
    // Nothing stored: nothing to revoke, and still a success.
    ASSERT_TRUE(forget());
    // The count is still 1, the first call's revocation, so the second call sent nothing.
    EXPECT_EQ(google->relay().requests().size(), 1u);
}

TEST_F(GoogleTokenTest, AFailedRevocationIsAWarningWithoutTheTokenAndTheAccountIsStillForgotten) {
    connect(agent, "secret-refresh");
    // The connection closes without an answer, yet forgetting must succeed and leave only a
    // warning behind.
    google->relay().enqueue_for("/revoke", ScriptedReply::close_without_answer());
    ASSERT_TRUE(forget());
    // Comparing the whole text, not a part of it, also proves that "secret-refresh" never reaches
    // the warnings.
    EXPECT_EQ(warnings.str(), std::string(revocation_failed_text) + std::string(unreachable_text) + "\n");
    EXPECT_EQ(stored_token(), std::nullopt);
    EXPECT_FALSE(*google_load_account(*fixture.host, agent));

    // The first half removed the account, so it is connected again before the second kind of
    // failure, an answer with an error status.
    connect(agent, "secret-refresh");
    warnings.str("");
    google->relay().enqueue_for("/revoke", ScriptedReply::with_body(400, R"({"error":"invalid_token"})"));
    ASSERT_TRUE(forget());
    // Only the status is reported; the "invalid_token" of the answer's body stays out of the
    // warning.
    EXPECT_EQ(warnings.str(), std::string(revocation_failed_text) + "status 400\n");
}

TEST_F(GoogleTokenTest, ATokenThatCannotBeDeletedLeavesRecordAndCacheForAnotherTry) {
    connect();
    fixture.host->access_tokens().cache(agent, SecretBytes(std::string_view("cached")), 3600);
    const auto folder = fixture.store().lock_folder();
    ASSERT_TRUE(folder);
    // The lock file below needs its folder, which may not exist yet at this point.
    std::filesystem::create_directories(*folder);
    {
        // Holding this entry's own lock file exclusively makes the deletion of the token fail. The
        // inner block releases it before the next try.
        zuvo::testing::HeldLock held(*folder / identity::credential_lock_file_name(
                                                   google_token_service(), "agent:" + std::string(agent)),
                                     zuvo::testing::HeldLock::Mode::Exclusive);
        EXPECT_EQ(forget().error(), google_storage_text);
    }
    // The token has to go before the cache and the record: were they removed first, a failed
    // deletion would leave a stored token without an account to retry from.
    EXPECT_TRUE(fixture.host->access_tokens().look_up(agent));
    EXPECT_TRUE(*google_load_account(*fixture.host, agent));
    // With the lock released, the same call completes what the first one could not.
    ASSERT_TRUE(forget());
    EXPECT_FALSE(*google_load_account(*fixture.host, agent));
    EXPECT_EQ(forget(std::string(64, 'A')).error(), "Invalid account key");
}

TEST_F(GoogleTokenTest, StatusAnswersTheStoredRecordAndDisconnectForgetsIt) {
    // Before any account is connected, the answer is a null account and not an error.
    auto status = call("google_status", {{"pubkey", agent}});
    EXPECT_EQ(status.text, R"({"configured":true,"account":null})");
    // The third argument marks the account broken, which the status must pass on as
    // `"broken":true`.
    connect(agent, "refresh-1", true);
    status = call("google_status", {{"pubkey", agent}});
    EXPECT_EQ(status.text, R"({"configured":true,"account":{"email":"ada@example.com","owner":")" +
                               std::string(owner) + R"(","connectedAt":7,"broken":true}})");
    EXPECT_EQ(call("google_status", {{"pubkey", "A"}}).value, "Invalid account key");
    EXPECT_EQ(call("google_disconnect", {{"pubkey", "A"}}).value, "Invalid account key");
    EXPECT_EQ(call("google_disconnect", {{"pubkey", agent}}).text, "null");
    // Same answer as before connecting, so disconnecting left no trace of the record.
    EXPECT_EQ(call("google_status", {{"pubkey", agent}}).text, R"({"configured":true,"account":null})");
    EXPECT_EQ(google->revoked_tokens(), std::vector<std::string>{"refresh-1"});
}

class GoogleWithoutClient : public GoogleTokenTest {
protected:
    // Set in the constructor because gtest runs it before `SetUp` and the test body.
    GoogleWithoutClient() { with_client = false; }
};

TEST_F(GoogleWithoutClient, StatusSaysSoAndStillShowsTheStoredAccount) {
    // The record is stored without a client too, so only `configured` differs from the usual
    // answer.
    connect();
    EXPECT_EQ(call("google_status", {{"pubkey", agent}}).text,
              R"({"configured":false,"account":{"email":"ada@example.com","owner":")" + std::string(owner) +
                  R"(","connectedAt":7,"broken":false}})");
}

}  // namespace
}  // namespace zuvo::app::google
