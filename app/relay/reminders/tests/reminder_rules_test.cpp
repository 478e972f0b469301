/*
 * Tests the reminder rules at their edges with a fixed clock, so no result depends on the real
 * time. Two builders make intents that pass as they stand, and the cases change a field or swap
 * the content to cross one limit. The first two tests go through `prepare_reminder` and cover the
 * times, the `d` value and the size of the dumped payload. The last two call the payload check and
 * the two status readers directly.
 */
#include "app/relay/reminders/reminder_rules.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace zuvo::app::relay::reminders {
namespace {

constexpr std::uint64_t rules_now = 1'700'000'000;
const auto rules_clock = std::chrono::system_clock::time_point(std::chrono::seconds(rules_now));
const std::string rules_d(32, 'c');
const std::string hex64(64, 'e');
// This is 9,007,199,254,740,991, the greatest value accepted; one more is the first refused.
constexpr std::uint64_t largest_not_before = (std::uint64_t{1} << 53) - 1;

// Folds success and failure into one string, so a table row can name either "ok" or the exact
// message.
std::string intent_outcome(records::ReminderIntent intent) {
    const auto prepared = prepare_reminder(intent, rules_clock);
    return prepared ? "ok" : prepared.error();
}

// The time of 5 lies far before the fixed clock and still passes, since a pending reminder has no
// earliest time.
records::ReminderIntent pending(nlohmann::json content = {{"status", "pending"}, {"note", "n"}}) {
    return {.d = rules_d,
            .created_at = rules_now,
            .not_before = 5,
            .expiration = std::nullopt,
            .content = std::move(content)};
}

records::ReminderIntent closed(std::uint64_t expiration,
                               nlohmann::json content = {{"status", "done"}, {"note", "n"}}) {
    return {.d = rules_d,
            .created_at = rules_now,
            .not_before = std::nullopt,
            .expiration = expiration,
            .content = std::move(content)};
}

// Makes a text of `count` UTF-16 units. The last character may be one outside the basic plane,
// which takes two units and four bytes, so two letters are left out for it; `count` must then be
// at least 2. For 4,096 that gives 4,094 letters and one such character: 4,095 characters in all.
std::string units_of(std::size_t count, bool astral_last) {
    std::string text(count - (astral_last ? 2 : 0), 'x');
    return astral_last ? text + "\xf0\x9f\x98\x80" : text;
}

TEST(ReminderRules, StateChoiceAndWindows) {
    // Takes the intent by value and returns the changed copy, so a row can state its one
    // difference in place.
    const auto with = [](records::ReminderIntent intent, auto change) {
        change(intent);
        return intent;
    };
    // The limits come in pairs, the last accepted value beside the first refused. At this clock
    // 1,702,505,600 is the earliest expiration that passes and 1,707,862,400 the latest. The past
    // expiration would wrap to a huge number in an unsigned subtraction and must be refused
    // whatever the order of the checks.
    const struct {
        const char* name;
        records::ReminderIntent intent;
        std::string expected;
    } cases[] = {
        {"notBefore 2^53-1", with(pending(), [](auto& i) { i.not_before = largest_not_before; }), "ok"},
        {"notBefore 2^53", with(pending(), [](auto& i) { i.not_before = largest_not_before + 1; }),
         "Invalid reminder"},
        {"both times", with(pending(), [](auto& i) { i.expiration = rules_now + 2'505'600; }),
         "Invalid reminder"},
        {"neither time", with(pending(), [](auto& i) { i.not_before.reset(); }), "Invalid reminder"},
        {"expiration at 29 days", closed(rules_now + 2'505'600), "ok"},
        {"expiration at 91 days", closed(rules_now + 7'862'400), "ok"},
        {"expiration a second early", closed(rules_now + 2'505'599), "Invalid reminder"},
        {"expiration a second late", closed(rules_now + 7'862'401), "Invalid reminder"},
        {"expiration in the past", closed(rules_now - 2'505'600), "Invalid reminder"},
        {"closed cancelled", closed(rules_now + 2'505'600, {{"status", "cancelled"}, {"note", "n"}}), "ok"},
        {"closed pending", closed(rules_now + 2'505'600, {{"status", "pending"}, {"note", "n"}}),
         "Invalid reminder"},
        {"closed Done", closed(rules_now + 2'505'600, {{"status", "Done"}, {"note", "n"}}),
         "Invalid reminder"},
        {"pending done", pending({{"status", "done"}, {"note", "n"}}), "Invalid reminder"},
        {"created 60 back", with(pending(), [](auto& i) { i.created_at = rules_now - 60; }), "ok"},
        {"created 3600 ahead", with(pending(), [](auto& i) { i.created_at = rules_now + 3'600; }), "ok"},
        {"created 61 back", with(pending(), [](auto& i) { i.created_at = rules_now - 61; }),
         "Invalid reminder"},
        {"created 3601 ahead", with(pending(), [](auto& i) { i.created_at = rules_now + 3'601; }),
         "Invalid reminder"},
        {"d upper case", with(pending(), [](auto& i) { i.d = std::string(32, 'C'); }), "Invalid reminder"},
        {"d of 31", with(pending(), [](auto& i) { i.d = std::string(31, 'c'); }), "Invalid reminder"},
        {"d of 33", with(pending(), [](auto& i) { i.d = std::string(33, 'c'); }), "Invalid reminder"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(intent_outcome(entry.intent), entry.expected) << entry.name;
    }
    // A clock one second before the epoch has no unsigned value, and the clock's own message must
    // come through rather than the reminder one.
    EXPECT_EQ(
        prepare_reminder(pending(), std::chrono::system_clock::time_point(std::chrono::seconds(-1))).error(),
        "System clock is unavailable");

    const auto prepared =
        prepare_reminder(with(pending(), [](auto& i) { i.not_before = 1'700'003'600; }), rules_clock);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->state_tag, "not_before");
    EXPECT_EQ(prepared->state_value, "1700003600");
    // The content was given with `status` first, but the JSON object sorts its names, so `note`
    // leads in the plaintext.
    EXPECT_EQ(prepared->plaintext, R"({"note":"n","status":"pending"})");

    // Note and preview both stand exactly at their unit limits in one payload, which shows that
    // the limits are counted apart and that a target may have a note beside it.
    EXPECT_EQ(intent_outcome(pending({{"status", "pending"},
                                      {"target",
                                       {{"eventId", hex64},
                                        {"authorPubkey", hex64},
                                        {"channelId", "c"},
                                        {"preview", std::string(1'024, 'p')}}},
                                      {"note", std::string(4'096, 'x')}})),
              "ok");
}

TEST(ReminderRules, PayloadTextLimit) {
    // A target-only payload grows through its preview only to 1,024 units, so the byte limit is
    // reached with three-byte characters: each counts one unit and three bytes.
    const auto payload_of = [](std::size_t preview_characters, std::size_t extra_ascii) {
        std::string preview;
        for (std::size_t index = 0; index < preview_characters; ++index) {
            preview += "\xe2\x82\xac";
        }
        return nlohmann::json{{"status", "pending"},
                              {"note", std::string(extra_ascii, 'n')},
                              {"target",
                               {{"eventId", hex64},
                                {"authorPubkey", hex64},
                                {"channelId", std::string(256, 'c')},
                                {"preview", preview}}}};
    };
    // The preview of 1,024 euro signs is at its unit limit and fills 3,072 bytes. With the channel
    // id, the two keys, the member names and an empty note, the compact text comes to 3,556 bytes.
    nlohmann::json at_limit = payload_of(1'024, 0);
    const std::size_t base = json::dump(at_limit).size();
    // Also keeps the size arithmetic below from starting past the limit.
    ASSERT_LT(base, 16'384u);
    // Everything a payload can hold within its unit limits stays under 16,384 bytes except through
    // escapes: a note of control characters takes six bytes per unit.
    std::string note;
    std::size_t size = base;
    while (size + 6 <= 16'384 && note.size() < 4'096) {
        note += '\x01';
        size += 6;
    }
    // Fills whatever is too short for another escape with one-byte letters. If the base changes by
    // a few bytes, this still lands exactly on 16,384.
    note += std::string(16'384 - size, 'n');
    at_limit["note"] = note;
    ASSERT_EQ(json::dump(at_limit).size(), 16'384u);
    EXPECT_EQ(intent_outcome(pending(at_limit)), "ok");
    // One more letter is a single unit and a single byte, so the refusal can come from the byte
    // limit alone.
    at_limit["note"] = note + "n";
    ASSERT_EQ(json::dump(at_limit).size(), 16'385u);
    EXPECT_EQ(intent_outcome(pending(at_limit)), "Invalid reminder");
}

TEST(ReminderRules, PayloadRules) {
    const nlohmann::json target = {
        {"eventId", hex64}, {"authorPubkey", hex64}, {"channelId", "c"}, {"preview", ""}};
    // Changes or adds one member in a copy of the valid target. The payload has no note, so the
    // target alone decides the verdict.
    const auto with_target = [&](const char* key, nlohmann::json value) {
        nlohmann::json changed = target;
        changed[key] = std::move(value);
        return nlohmann::json{{"status", "pending"}, {"target", changed}};
    };
    // The note of 4,097 units has just 4,096 characters, and the preview of 1,025 units has 1,024.
    // A rule that counted characters instead of UTF-16 units would let both through.
    const struct {
        const char* name;
        nlohmann::json payload;
        bool accepted;
    } cases[] = {
        {"other member", {{"status", "pending"}, {"note", "n"}, {"extra", 1}}, false},
        {"only status", {{"status", "pending"}}, false},
        {"status and note", {{"status", "pending"}, {"note", "n"}}, true},
        {"empty note", {{"status", "pending"}, {"note", ""}}, false},
        {"note of 4096 units", {{"status", "pending"}, {"note", units_of(4'096, true)}}, true},
        {"note of 4097 units", {{"status", "pending"}, {"note", units_of(4'097, true)}}, false},
        {"target with empty preview", {{"status", "pending"}, {"target", target}}, true},
        {"target fifth member", with_target("more", 1), false},
        {"upper-case eventId", with_target("eventId", std::string(64, 'E')), false},
        {"empty channelId", with_target("channelId", ""), false},
        {"channelId of 257 bytes", with_target("channelId", std::string(257, 'c')), false},
        {"preview of 1025 units", with_target("preview", units_of(1'025, true)), false},
        {"__proto__ member", {{"status", "pending"}, {"note", "n"}, {"__proto__", 1}}, false},
        {"empty object", nlohmann::json::object(), false},
        {"array", nlohmann::json::array({"pending"}), false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(validate_reminder_payload(entry.payload, "pending").has_value(), entry.accepted)
            << entry.name;
    }
}

TEST(ReminderRules, StatusOfTagsAndPayloads) {
    using Tags = std::vector<std::vector<std::string>>;
    // Tags are read without a clock, so an expiration of "0" still means closed. The values are
    // compared as text in canonical form: a leading zero, a sign or an empty string gives nothing,
    // as does 2^53 itself.
    const struct {
        const char* name;
        Tags tags;
        std::optional<std::string_view> expected;
    } cases[] = {
        {"expiration 0", {{"d", rules_d}, {"expiration", "0"}}, "closed"},
        {"not_before", {{"d", rules_d}, {"not_before", "9007199254740991"}}, "pending"},
        {"not_before 2^53", {{"d", rules_d}, {"not_before", "9007199254740992"}}, std::nullopt},
        {"leading zero", {{"d", rules_d}, {"not_before", "01"}}, std::nullopt},
        {"sign", {{"d", rules_d}, {"not_before", "+1"}}, std::nullopt},
        {"empty value", {{"d", rules_d}, {"not_before", ""}}, std::nullopt},
        {"third tag", {{"d", rules_d}, {"not_before", "1"}, {"t", "x"}}, std::nullopt},
        {"d not first", {{"not_before", "1"}, {"d", rules_d}}, std::nullopt},
        {"d upper case", {{"d", std::string(32, 'C')}, {"not_before", "1"}}, std::nullopt},
        {"other name", {{"d", rules_d}, {"due", "1"}}, std::nullopt},
        {"three strings", {{"d", rules_d}, {"not_before", "1", "x"}}, std::nullopt},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(reminder_status_for_tags(entry.tags), entry.expected) << entry.name;
    }
    EXPECT_EQ(reminder_status_matches("closed", {{"status", "done"}}), "done");
    EXPECT_EQ(reminder_status_matches("closed", {{"status", "cancelled"}}), "cancelled");
    EXPECT_EQ(reminder_status_matches("pending", {{"status", "pending"}}), "pending");
    // A valid status under the wrong state gives nothing, and so does a status that is a number:
    // it is treated as absent and raises no error.
    EXPECT_EQ(reminder_status_matches("pending", {{"status", "done"}}), std::nullopt);
    EXPECT_EQ(reminder_status_matches("closed", {{"status", "pending"}}), std::nullopt);
    EXPECT_EQ(reminder_status_matches("closed", {{"status", 1}}), std::nullopt);
}

}  // namespace
}  // namespace zuvo::app::relay::reminders
