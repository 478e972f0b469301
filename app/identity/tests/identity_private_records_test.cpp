/*
 * Exercises the private records a person seals to themselves: sidebar records and read-state
 * records, both decoding and signing. The test class signs in as key 40 and builds real sealed and
 * signed events, which the cases then decode, alter, repeat or attribute to someone else. Nearly
 * every refusal case spoils a single property, so that the expected text points at one rule.
 * Read-state steps also take a blob check, and signing takes a clock, so time and acceptance are
 * under the test's control. The last test uses that clock to observe the host's lock from a second
 * thread.
 */
#include "app/identity/identity_private_records.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/identity/identity_operations.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/json/writer.hpp"
#include "testing/app/identity_fixture.hpp"

namespace zuvo::app::identity {
namespace {

using Fixture = testing::IdentityFixture;

// 32 characters, the length a read-state slot must have; the tests below vary the length and the
// letter case.
const std::string slot(32, 'a');
const auto clock_now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));

// The failure text, or the answer as JSON text.
std::string answer_text(const std::expected<nlohmann::json, std::string>& answer) {
    return answer ? json::dump(*answer) : answer.error();
}

// Stands in for the blob check and passes the blob through unchanged, so that refusals come from
// the step around it.
std::expected<nlohmann::json, std::string> accept_blob(const nlohmann::json& blob) {
    return blob;
}

// Googletest creates a new object of this class for each test, so every test has its own store and
// host, signed in as key 40.
class PrivateRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_fixture.save_identity_text(Fixture::nsec_of(40));
        m_fixture.rebuild_host();
    }

    // A kind 30078 event of the person with the given tags and a plaintext sealed to self.
    nlohmann::json record(std::vector<crypto::Tag> tags, const std::string& plaintext,
                          const IdentityHost* by = nullptr) {
        // Another host both seals and signs, which gives an event that is sound in itself but has
        // a different author.
        const IdentityHost& host = by != nullptr ? *by : *m_fixture.host;
        auto sealed = identity_seal_kit(host, plaintext, KitSealing::Seal);
        // Large enough for the records over the plaintext budget.
        auto event = identity_sign_event(
            host,
            {.created_at = 1'700'000'000, .kind = 30078, .tags = std::move(tags), .content = sealed.value()},
            std::size_t{1} << 20);
        return crypto::signed_event_json(event.value());
    }
    // Puts the key in both the d and the t tag, the same shape identity_sign_sidebar gives its
    // records.
    nlohmann::json sidebar(const std::string& key, const std::string& plaintext) {
        return record({{"d", key}, {"t", key}}, plaintext);
    }
    // Goes through the real signing step with the clock fixed at clock_now, so created_at has to
    // lie within 60 seconds of it; otherwise value() throws and the test fails.
    nlohmann::json read_state(std::uint64_t created_at, const nlohmann::json& blob) {
        const auto event = identity_sign_read_state(
            *m_fixture.host, {slot, created_at, blob}, [] { return clock_now; }, accept_blob);
        return crypto::signed_event_json(event.value());
    }

    Fixture m_fixture;
};

// The five plaintexts are an object, a string, an array, a number and null, so any of these JSON
// kinds is a legal record value. The result lists the keys in sorted order, whatever order the
// records arrived in.
TEST_F(PrivateRecordsTest, SidebarRecordsDecodeIntoOneObject) {
    const std::vector<nlohmann::json> five = {
        sidebar("channel-sort", R"({"v":1})"), sidebar("main-agent", "\"x\""), sidebar("channel-stars", "[]"),
        sidebar("channel-mutes", "2"), sidebar("channel-filter", "null")};
    const auto decoded = identity_decode_sidebar(*m_fixture.host, five);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(
        json::dump(*decoded),
        R"({"channel-filter":null,"channel-mutes":2,"channel-sort":{"v":1},"channel-stars":[],"main-agent":"x"})");
    EXPECT_EQ(identity_decode_sidebar(*m_fixture.host, {}), nlohmann::json::object());

    auto six = five;
    // A sixth record is refused for the list as a whole, with the plural text, unlike the refusals
    // of a single record.
    six.push_back(sidebar("channel-sections", "{}"));
    EXPECT_EQ(identity_decode_sidebar(*m_fixture.host, six).error(), "Invalid sidebar records");
}

TEST_F(PrivateRecordsTest, EachSidebarRecordMustBeTheirsSoundAndWithinBudget) {
    Fixture other;
    other.save_identity_text(Fixture::nsec_of(41));
    nlohmann::json altered = sidebar("channel-sort", "{}");
    // Still 128 hex digits, so the signature keeps its proper length and fails on its value.
    altered["sig"] = std::string(128, '0');
    // A JSON text of exactly the budget: a string of 131,070 letters in quotes.
    std::string at_budget(131'072, 'p');
    at_budget.front() = '"';
    at_budget.back() = '"';

    // In the last entry a newline after the closing quote brings the text to 131,073 bytes. It is
    // still valid JSON, so only the budget can refuse it, and the check after the loop accepts the
    // same text without the newline.
    const struct {
        const char* name;
        std::vector<nlohmann::json> events;
        std::string text;
    } refused[] = {
        {"repeated key",
         {sidebar("channel-sort", "1"), sidebar("channel-sort", "2")},
         "Invalid sidebar record"},
        {"two d tags", {record({{"d", "channel-sort"}, {"d", "main-agent"}}, "1")}, "Invalid sidebar record"},
        {"unknown key", {sidebar("channel-colour", "1")}, "Invalid sidebar record"},
        {"another author",
         {record({{"d", "channel-sort"}}, "1", other.host.get())},
         "Invalid sidebar record"},
        {"altered signature", {altered}, "Invalid sidebar record"},
        {"not JSON", {sidebar("channel-sort", "{")}, "Invalid sidebar record"},
        {"over budget", {sidebar("channel-sort", at_budget + "\n")}, "Sidebar plaintext budget exceeded"},
    };
    for (const auto& entry : refused) {
        EXPECT_EQ(answer_text(identity_decode_sidebar(*m_fixture.host, entry.events)), entry.text)
            << entry.name;
    }
    EXPECT_TRUE(identity_decode_sidebar(*m_fixture.host, {sidebar("channel-sort", at_budget)}));

    Fixture nobody;
    // Signed in, an empty list decodes to an empty object; here the same list fails, so the
    // sign-in check comes before any look at the records.
    EXPECT_EQ(identity_decode_sidebar(*nobody.host, {}).error(), "Sign in first");
}

TEST_F(PrivateRecordsTest, ReadStateRecordsRoundTripAndAreChecked) {
    const nlohmann::json blob = {{"v", 1}, {"contexts", nlohmann::json::object()}};
    const auto first = read_state(1'700'000'000, blob);
    EXPECT_EQ(json::dump(first["tags"]), R"([["d","read-state:)" + slot + R"("],["t","read-state"]])");
    // The same event given twice is decoded twice: the step does not remove duplicates.
    const auto decoded = identity_decode_read_state(*m_fixture.host, {first, first}, accept_blob);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0], nlohmann::json({{"eventId", first["id"]}, {"blob", blob}}));

    const auto unsupported = [](const nlohmann::json&) -> std::expected<nlohmann::json, std::string> {
        return std::unexpected(std::string("Unsupported read-state blob"));
    };
    EXPECT_EQ(identity_decode_read_state(*m_fixture.host, {first}, unsupported).error(),
              "Unsupported read-state blob");
    // All 17 copies are valid on their own, so the refusal is about their number.
    EXPECT_EQ(identity_decode_read_state(*m_fixture.host, std::vector<nlohmann::json>(17, first), accept_blob)
                  .error(),
              "Read-state decode capacity exceeded");
    const std::string d = "read-state:" + slot;
    // The d tag alone is not enough, the t tag may not be repeated, and the slot must be
    // lowercase.
    for (const auto& tags :
         {std::vector<crypto::Tag>{{"d", d}},
          std::vector<crypto::Tag>{{"d", d}, {"t", "read-state"}, {"t", "read-state"}},
          std::vector<crypto::Tag>{{"d", "read-state:" + std::string(32, 'A')}, {"t", "read-state"}}}) {
        EXPECT_EQ(identity_decode_read_state(*m_fixture.host, {record(tags, "{}")}, accept_blob).error(),
                  "Invalid read-state event");
    }
}

TEST_F(PrivateRecordsTest, ReadStateSigningChecksTheIntent) {
    const nlohmann::json blob = {{"v", 1}};
    const auto sign = [&](records::ReadStateIntent intent,
                          std::chrono::system_clock::time_point now = clock_now) {
        return identity_sign_read_state(
            *m_fixture.host, intent, [now] { return now; }, accept_blob);
    };
    // The window is 60 seconds either way and includes both ends: 1,700,000,060 and 1,699,999,940
    // pass, while one second more is refused.
    EXPECT_TRUE(sign({slot, 1'700'000'060, blob}));
    EXPECT_TRUE(sign({slot, 1'699'999'940, blob}));
    EXPECT_EQ(sign({slot, 1'700'000'061, blob}).error(), "Invalid read-state signing intent");
    EXPECT_EQ(sign({std::string(32, 'A'), 1'700'000'000, blob}).error(), "Invalid read-state signing intent");
    // 33 characters, one too many for a slot.
    EXPECT_EQ(sign({slot + "0", 1'700'000'000, blob}).error(), "Invalid read-state signing intent");
    // The padding alone is 40,960 bytes, and the braces, key and quotes bring the JSON to 40,970.
    EXPECT_EQ(sign({slot, 1'700'000'000, {{"pad", std::string(40'960, 'x')}}}).error(),
              "Read-state publication capacity exceeded");
    // The clock stands five seconds before the epoch. A created_at of 0 is well inside the window,
    // so this refusal comes from the clock check itself.
    EXPECT_EQ(sign({slot, 0, blob}, std::chrono::system_clock::time_point(std::chrono::seconds(-5))).error(),
              "System clock is unavailable");
}

TEST_F(PrivateRecordsTest, ReadStateSigningReadsTheClockWhileItHoldsTheLock) {
    // A second step started from inside the clock cannot run before the signing step ends when,
    // and only when, the clock is read under the lock.
    std::future<std::expected<void, std::string>> second_step;
    bool second_step_waited = false;
    const IdentityClock clock = [&] {
        // The future is declared outside the clock because destroying one from std::async waits
        // for its task. Held only in here it would block for a step that needs the lock, and
        // neither could go on. The async policy matters too: a deferred task would report deferred
        // and not timeout.
        second_step = std::async(std::launch::async, [&] {
            return m_fixture.host->run_step(
                [](IdentityState&) -> std::expected<void, std::string> { return {}; });
        });
        // The wait has to be bounded, since the second step cannot end until this clock returns. A
        // timeout after 200 ms means it was still held back.
        second_step_waited =
            second_step.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
        return clock_now;
    };
    const auto signed_event =
        identity_sign_read_state(*m_fixture.host, {slot, 1'700'000'000, {{"v", 1}}}, clock, accept_blob);
    ASSERT_TRUE(signed_event) << signed_event.error();
    EXPECT_TRUE(second_step_waited);
    // The signing step has released the lock by now, so the second step can finish, and get()
    // would rethrow anything it threw.
    second_step.get();
}

}  // namespace
}  // namespace zuvo::app::identity
