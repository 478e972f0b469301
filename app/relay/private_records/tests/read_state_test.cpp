/*
 * Checks the read-state functions directly, with a fixed clock and a scripted relay. One test puts
 * the blob validator through a table of shapes and sizes. The others sign, decode and publish with
 * two identities, a person and a stranger, to show whose records pass. Signing and decoding are
 * plain blocking calls, while publishing is a coroutine run to completion on the fixture's
 * runtime. The requests the relay recorded then show that a refused event was not sent and that an
 * accepted one arrived unchanged.
 */
#include "app/relay/private_records/read_state.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "platform/runtime.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/app/relay_fixture.hpp"

namespace zuvo::app::relay::private_records {
namespace {

using zuvo::testing::IdentityFixture;

const std::string read_state_slot(32, '7');
constexpr std::uint64_t read_state_now = 1'700'000'000;
// Signing judges `created_at` against this clock, so the results do not depend on when the tests
// run.
const RelayClock read_state_clock = [] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(read_state_now));
};

// `changes` adds top-level members or replaces them whole, but cannot remove one; that is why the
// case without `v` erases it by hand.
nlohmann::json blob_with(const nlohmann::json& changes = nlohmann::json::object()) {
    nlohmann::json blob = {{"v", 1}, {"client_id", "device"}, {"contexts", nlohmann::json::object()}};
    blob.update(changes);
    return blob;
}

// A sound blob whose compact JSON takes exactly `bytes` bytes.
nlohmann::json blob_of_size(std::size_t bytes) {
    // The empty pad is measured along with its key and quotes, 51 bytes in all, so each letter
    // then adds exactly one: 40,960 bytes need 40,909 letters.
    nlohmann::json blob = blob_with({{"pad", ""}});
    const std::size_t base = json::dump(blob).size();
    blob["pad"] = std::string(bytes - base, 'p');
    return blob;
}

TEST(ReadStateBlob, Rules) {
    nlohmann::json contexts = nlohmann::json::object();
    // These 10,000 members take about 89,000 bytes, well under the 131,072 allowed, so the member
    // count alone decides both this case and the one with `x` added.
    for (int index = 0; index < 10'000; ++index) {
        contexts[std::to_string(index)] = 0;
    }
    nlohmann::json more_contexts = contexts;
    more_contexts["x"] = 0;
    // Each letter is two bytes in UTF-8, so a limit counted in bytes would refuse these 128 bytes.
    std::string non_ascii_64;
    for (int index = 0; index < 64; ++index) {
        non_ascii_64 += "\xc3\xa9";
    }
    // Most cases change one thing in a sound blob, so a wrong verdict points at one rule. 1.0
    // compares equal to 1, and only the integer check refuses it; `true` already fails as no
    // number.
    const struct {
        const char* name;
        nlohmann::json blob;
        bool accepted;
    } cases[] = {
        {"sound", blob_with(), true},
        {"v 2", blob_with({{"v", 2}}), false},
        {"v 1.0", blob_with({{"v", 1.0}}), false},
        {"v text", blob_with({{"v", "1"}}), false},
        {"v true", blob_with({{"v", true}}), false},
        {"no v",
         [] {
             auto blob = blob_with();
             blob.erase("v");
             return blob;
         }(),
         false},
        {"empty client_id", blob_with({{"client_id", ""}}), false},
        {"client_id of 64", blob_with({{"client_id", std::string(64, 'c')}}), true},
        {"client_id of 64 non-ASCII", blob_with({{"client_id", non_ascii_64}}), true},
        {"client_id of 65", blob_with({{"client_id", std::string(65, 'c')}}), false},
        {"10,000 contexts", blob_with({{"contexts", contexts}}), true},
        {"10,001 contexts", blob_with({{"contexts", more_contexts}}), false},
        {"contexts array", blob_with({{"contexts", nlohmann::json::array()}}), false},
        {"an array", nlohmann::json::array({1}), false},
        {"131,072 bytes", blob_of_size(131'072), true},
        {"131,073 bytes", blob_of_size(131'073), false},
    };
    for (const auto& entry : cases) {
        const auto checked = validate_read_state_blob(entry.blob);
        EXPECT_EQ(checked.has_value(), entry.accepted) << entry.name;
        if (!checked) {
            EXPECT_EQ(checked.error(), "Unsupported read-state blob") << entry.name;
        }
    }
}

// Two people with saved keys, plus a runtime whose blocking pool runs the identity job inside
// publish_read_state.
class ReadStateTest : public zuvo::testing::RelayClientTest {
protected:
    void SetUp() override {
        RelayClientTest::SetUp();
        // Each key is saved before its host is rebuilt, so the host in use is one made with the
        // key in place. The bytes 71 and 72 give the two different keys.
        person.save_identity_text(IdentityFixture::nsec_of(71));
        person.rebuild_host();
        stranger.save_identity_text(IdentityFixture::nsec_of(72));
        stranger.rebuild_host();
    }

    std::expected<nlohmann::json, std::string> sign(const identity::IdentityHost& host, nlohmann::json blob,
                                                    std::uint64_t created_at = read_state_now) {
        return sign_read_state_answer(host, relay->origin(), {read_state_slot, created_at, std::move(blob)},
                                      read_state_clock);
    }

    // Returns only when the coroutine has finished, so a test can read the relay's requests right
    // after it.
    std::expected<RelayResponse, std::string> publish(nlohmann::json event) {
        return runtime.run_to_completion(publish_read_state(*client, *person.host,
                                                            runtime.blocking_pool().get_executor(),
                                                            relay->origin(), std::move(event)));
    }

    IdentityFixture person;
    IdentityFixture stranger;
    platform::Runtime runtime{{.asynchronous = 1, .blocking = 1}};
};

// Two limits meet here: 40,960 bytes for publishing and 131,072 for the structure of a blob. The
// text changes at 40,961 and again at 131,073, which shows that the structure is judged before the
// publishing limit.
TEST_F(ReadStateTest, SigningLimitsAndTheCommunity) {
    EXPECT_TRUE(sign(*person.host, blob_of_size(40'960)));
    EXPECT_EQ(sign(*person.host, blob_of_size(40'961)).error(), "Read-state publication capacity exceeded");
    EXPECT_EQ(sign(*person.host, blob_of_size(131'072)).error(), "Read-state publication capacity exceeded");
    EXPECT_EQ(sign(*person.host, blob_of_size(131'073)).error(), "Unsupported read-state blob");
    // This is 2 to the power of 32, one more than 32 unsigned bits can hold and far ahead of the
    // fixed clock.
    EXPECT_EQ(sign(*person.host, blob_with(), 4'294'967'296).error(), "Invalid read-state signing intent");
    EXPECT_EQ(sign_read_state_answer(*person.host, "http://relay.example",
                                     {read_state_slot, read_state_now, blob_with()}, read_state_clock)
                  .error(),
              "Relay access requires an HTTPS origin without credentials or a path");
    IdentityFixture nobody;
    // Seventeen empty objects are wrong in number and in content, yet the missing sign-in is what
    // gets reported.
    EXPECT_EQ(decode_read_state_answer(*nobody.host, relay->origin(),
                                       std::vector<nlohmann::json>(17, nlohmann::json::object()))
                  .error(),
              "Sign in first");

    const auto signed_event = sign(*person.host, blob_with());
    ASSERT_TRUE(signed_event) << signed_event.error();
    EXPECT_EQ(decode_read_state_answer(*person.host, relay->origin(), {*signed_event}).value(),
              nlohmann::json::array({{{"eventId", (*signed_event)["id"]}, {"blob", blob_with()}}}));
}

TEST_F(ReadStateTest, PublishesOnlyTheirOwnSoundRecordUnchanged) {
    // The stranger's event is sound in itself; what fails it is that the person's host has to
    // decode it.
    const auto theirs = sign(*stranger.host, blob_with());
    ASSERT_TRUE(theirs);
    EXPECT_EQ(publish(*theirs).error(), "Invalid read-state event");
    EXPECT_TRUE(relay->requests().empty());

    // The stored event grows with members the relay ignores, up to the published limit.
    auto own = sign(*person.host, blob_with());
    ASSERT_TRUE(own);
    nlohmann::json at_limit = *own;
    // An extra top-level member leaves the signed fields as they were, so the event still decodes.
    // It is added empty first so that its key and quotes count towards the 65,536 bytes.
    at_limit["padding"] = "";
    at_limit["padding"] = std::string(65'536 - json::dump(at_limit).size(), 'x');
    ASSERT_EQ(json::dump(at_limit).size(), 65'536u);
    nlohmann::json over_limit = at_limit;
    over_limit["padding"] = at_limit["padding"].get<std::string>() + "x";
    // One byte over gives the same text as a bad event, but here the size of the dumped body is
    // the reason and no decode is run.
    EXPECT_EQ(publish(over_limit).error(), "Invalid read-state event");
    EXPECT_TRUE(relay->requests().empty());

    relay->enqueue(zuvo::testing::ScriptedReply::with_body(202, R"({"accepted":true})"));
    const auto accepted = publish(at_limit);
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(accepted->status, 202);
    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/events");
    // The posted body still has the padding, so it is the event as received and not one rebuilt
    // from the decoded blob.
    EXPECT_EQ(requests[0].body, json::dump(at_limit));
    const auto authorization = zuvo::testing::decode_authorization(*requests[0].header("Authorization"));
    EXPECT_EQ(authorization["pubkey"], IdentityFixture::public_key_of(71));

    // A 409 is an answer and not a failure: its status and body reach the caller, who has to judge
    // them.
    relay->enqueue(zuvo::testing::ScriptedReply::with_body(409, R"({"error":"stale"})"));
    const auto conflict = publish(*own);
    ASSERT_TRUE(conflict) << conflict.error();
    EXPECT_EQ(conflict->status, 409);
    EXPECT_EQ(conflict->body, R"({"error":"stale"})");
    // The relay's body is carried as a string, so its quotes are escaped and it is not nested as
    // an object.
    EXPECT_EQ(
        records::encode_relay_http_result(*conflict),
        R"({"status":409,"headers":{"content-type":"application/json"},"body":"{\"error\":\"stale\"}"})");
}

}  // namespace
}  // namespace zuvo::app::relay::private_records
