/*
 * Signs reminders through a real identity host and decodes them again, so sealing, tags and
 * refusals are checked against each other. The fixture holds two signed-in identities and a
 * runtime; `sign` takes the production path, while `sealed_event` builds events by hand with
 * kinds, tags or plaintexts of the test's choice. Both kinds of event end up in
 * decode_reminders_answer, which keeps the person's valid reminders in order and drops the rest
 * without failing the batch.
 */
#include "app/relay/reminders/reminders_commands.hpp"

#include <gtest/gtest.h>

#include "app/identity/identity_operations.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/json/json.hpp"
#include "platform/runtime.hpp"
#include "testing/app/identity_fixture.hpp"

namespace zuvo::app::relay::reminders {
namespace {

using zuvo::testing::IdentityFixture;

// The parentheses matter: with braces, 32 and 'd' would be taken as two characters instead of 32
// copies.
const std::string reminder_d(32, 'd');
// A fixed time, used both as the clock and as `created_at`, lets the tags be compared as exact
// text.
constexpr std::uint64_t commands_now = 1'700'000'000;

class ReminderCommandsTest : public ::testing::Test {
protected:
    // The two keys differ, so an event from `stranger` is sound in itself and fails only because
    // it is not the person's.
    void SetUp() override {
        person.save_identity_text(IdentityFixture::nsec_of(61));
        person.rebuild_host();
        stranger.save_identity_text(IdentityFixture::nsec_of(62));
        stranger.rebuild_host();
    }

    // The signed event as the page reads the answer.
    std::expected<nlohmann::json, std::string> sign(const identity::IdentityHost& host,
                                                    records::ReminderIntent intent) {
        // Blocks the test until the coroutine has finished, with the signing handed to the
        // runtime's blocking pool.
        const dispatch::CommandResult signed_event = runtime.run_to_completion(
            sign_reminder(host, runtime.blocking_pool().get_executor(), std::move(intent),
                          std::chrono::system_clock::time_point(std::chrono::seconds(commands_now))));
        if (!signed_event) {
            return std::unexpected(signed_event.error());
        }
        return json::parse(signed_event->text());
    }

    // An event of any kind and tags whose content is the plaintext sealed to the signer.
    static nlohmann::json sealed_event(const identity::IdentityHost& host, std::uint16_t kind,
                                       std::vector<crypto::Tag> tags, const std::string& plaintext) {
        // `value()` throws when sealing or signing fails, so a broken setup ends the test before
        // anything is decoded.
        const auto content = identity::identity_seal_kit(host, plaintext, identity::KitSealing::Seal).value();
        const auto event = identity::identity_sign_event(
            host, {.created_at = commands_now, .kind = kind, .tags = std::move(tags), .content = content},
            1 << 20);
        return crypto::signed_event_json(event.value());
    }

    IdentityFixture person;
    IdentityFixture stranger;
    // Members are destroyed in reverse order, so the runtime goes before the identities its jobs
    // work on.
    platform::Runtime runtime{{.asynchronous = 1, .blocking = 1}};
};

TEST_F(ReminderCommandsTest, SignsWithExactlyTheStateTagsAndDecodesBack) {
    const nlohmann::json payload = {{"status", "pending"}, {"note", "call back"}};
    const auto signed_event = sign(*person.host, {.d = reminder_d,
                                                  .created_at = commands_now,
                                                  .not_before = 1'700'086'400,
                                                  .expiration = std::nullopt,
                                                  .content = payload});
    ASSERT_TRUE(signed_event) << signed_event.error();
    EXPECT_EQ((*signed_event)["kind"], 30300);
    EXPECT_EQ((*signed_event)["created_at"], commands_now);
    // The dumped text fixes the tag order and shows that the time is written as a string; an
    // absent expiration leaves no tag at all.
    EXPECT_EQ(json::dump((*signed_event)["tags"]),
              R"([["d",")" + reminder_d + R"("],["not_before","1700086400"]])");
    EXPECT_EQ(decode_reminders_answer(*person.host, {*signed_event}).value(),
              nlohmann::json::array({{{"eventId", (*signed_event)["id"]}, {"content", payload}}}));

    // The opposite case: no `not_before`, so the expiration follows `d` at index 1. 1,700,000,000
    // + 2,505,600 (29 days) gives 1,702,505,600.
    const auto closed = sign(*person.host, {.d = reminder_d,
                                            .created_at = commands_now,
                                            .not_before = std::nullopt,
                                            .expiration = commands_now + 2'505'600,
                                            .content = {{"status", "cancelled"}, {"note", "n"}}});
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(json::dump((*closed)["tags"][1]), R"(["expiration","1702505600"])");

    // No key is saved in this fixture, so signing has to be refused with a text and not with an
    // exception.
    IdentityFixture nobody;
    EXPECT_EQ(sign(*nobody.host, {.d = reminder_d,
                                  .created_at = commands_now,
                                  .not_before = 1,
                                  .expiration = {},
                                  .content = payload})
                  .error(),
              "Sign in first");
}

TEST_F(ReminderCommandsTest, DecodingLeavesOutWhatIsNotTheirValidReminder) {
    const std::vector<crypto::Tag> tags = {{"d", reminder_d}, {"not_before", "1"}};
    const auto valid = sealed_event(*person.host, 30300, tags, R"({"note":"n","status":"pending"})");
    // A status outside the usual words must survive decoding; its sealed content also serves for
    // the tampered event below.
    const auto any_status = sealed_event(*person.host, 30300, tags, R"({"note":"n","status":"snoozed"})");
    nlohmann::json undecryptable = sealed_event(*person.host, 30300, tags, "{}");
    {
        // Signed directly over content that the seal kit did not make, so the signature holds and
        // the failure comes from opening the content.
        const auto event = identity::identity_sign_event(
            *person.host, {.created_at = commands_now, .kind = 30300, .tags = tags, .content = "AgAAAA=="},
            1 << 20);
        undecryptable = crypto::signed_event_json(event.value());
    }
    // Keeps the id and signature of `valid` but carries content the same person sealed for another
    // event. It would open properly, so only checking the event itself can reject it.
    nlohmann::json tampered = valid;
    tampered["content"] = any_status["content"];
    // Ten entries, of which the first and the ninth are kept. The others differ by kind, signer, a
    // repeated `d` tag, content that does not open, a changed event, plaintext that is not JSON,
    // an extra field, and a value that is no event.
    const std::vector<nlohmann::json> events = {
        valid,
        sealed_event(*person.host, 30301, tags, R"({"note":"n","status":"pending"})"),
        sealed_event(*stranger.host, 30300, tags, R"({"note":"n","status":"pending"})"),
        sealed_event(*person.host, 30300, {{"d", reminder_d}, {"d", reminder_d}},
                     R"({"note":"n","status":"pending"})"),
        undecryptable,
        tampered,
        sealed_event(*person.host, 30300, tags, "not json"),
        sealed_event(*person.host, 30300, tags, R"({"note":"n","status":"pending","more":1})"),
        any_status,
        nlohmann::json("not an event"),
    };
    const auto decoded = decode_reminders_answer(*person.host, events);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->size(), 2u) << decoded->dump();
    EXPECT_EQ((*decoded)[0]["eventId"], valid["id"]);
    EXPECT_EQ((*decoded)[1]["content"]["status"], "snoozed");

    // The count limit is inclusive: 256 events pass, and 257 are refused even when each is a mere
    // null.
    EXPECT_TRUE(check_reminder_batch(std::vector<nlohmann::json>(256, valid)));
    EXPECT_EQ(check_reminder_batch(std::vector<nlohmann::json>(257, nlohmann::json())).error(),
              "Reminder decode capacity exceeded");
    // The letters alone stay one below 4 MiB (4,194,304), yet the batch is refused because the
    // JSON text around them counts: the two quotes already make 4,194,305.
    EXPECT_EQ(check_reminder_batch({nlohmann::json(std::string(4'194'303, 'x'))}).error(),
              "Reminder decode capacity exceeded");
    EXPECT_TRUE(check_reminder_batch({nlohmann::json(std::string(4'194'300, 'x'))}));
}

}  // namespace
}  // namespace zuvo::app::relay::reminders
