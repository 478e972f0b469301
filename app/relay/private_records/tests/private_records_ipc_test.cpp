// The person's private records through the real program, as the interface calls the commands,
// with an identity saved in the test session's keyring; NIP-44 sealing and signatures are judged
// by nostr-tools in Node, not by our own code.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/identity/identity_credential.hpp"
#include "core/json/json.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/ipc_child.hpp"
#include "testing/node_judge.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::relay::private_records {
namespace private_records_ipc_test {

using Json = nlohmann::json;
using zuvo::testing::IdentityFixture;

// The keyring gets the key built from this byte, and Node gets the hex below. Both must stand for
// one key, or neither side could open what the other sealed.
constexpr std::uint8_t ipc_key_byte = 0x51;
const std::string ipc_secret_hex = [] {
    std::string hex;
    for (int index = 0; index < 32; ++index) {
        hex += "51";
    }
    return hex;
}();
const std::string ipc_community = "https://relay.example";
// `ipc_slot` follows `read-state:` in a read-state d tag, while `ipc_d` is the whole d tag of a
// reminder. The different letters make a mix-up visible.
const std::string ipc_slot(32, 'b');
const std::string ipc_d(32, 'a');
// U+1F600: one scalar value, two UTF-16 units and four UTF-8 bytes, so a length limit gives a
// different verdict depending on the unit it counts.
const std::string astral = "\xf0\x9f\x98\x80";

std::uint64_t seconds_now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Sleeps to the start of the next second, so that a batch of calls stamped with one "now" has the
// whole second to be answered in, even on a loaded machine.
void wait_for_next_second() {
    const auto now = std::chrono::system_clock::now();
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now));
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t index = 0; index < times; ++index) {
        text += piece;
    }
    return text;
}

// Builds one request line for the program's input. The callback number comes back with the answer,
// which lets answers_of pair answers with calls in whatever order they arrive.
std::string call_line(int callback, std::string_view command, Json payload) {
    return Json{{"cmd", command}, {"callback", callback}, {"payload", std::move(payload)}}.dump();
}

// With `bytes` other than 0, the compact dump takes exactly that many bytes. The blob is measured
// with an empty pad already in place, which makes 54 bytes, and each 'p' adds one: for 40,960 the
// pad gets 40,906 letters. The subtraction is unsigned, so `bytes` must not be below 54 unless it
// is 0.
Json read_state_blob(std::size_t bytes = 0) {
    Json blob = {{"v", 1}, {"client_id", "desk"}, {"contexts", {{"c", 1}}}};
    if (bytes != 0) {
        blob["pad"] = "";
        blob["pad"] = std::string(bytes - zuvo::json::dump(blob).size(), 'p');
    }
    return blob;
}

// One event sealed and signed by nostr-tools under the person's key.
using TagList = std::vector<std::vector<std::string>>;

// Sends the judge one `seal` line with the secret and the event's parts, and expects one line back
// that starts with `ok `; the event's JSON begins after those three characters. EXPECT records a
// failure but goes on, so an empty answer list is handled again at the end and yields null JSON.
Json sealed_by_node(std::uint16_t kind, std::uint64_t created_at, const TagList& tags,
                    const std::string& plaintext) {
    const Json spec = {{"kind", kind}, {"created_at", created_at}, {"tags", tags}, {"plaintext", plaintext}};
    const auto answers =
        zuvo::testing::run_node_judge("private_records.mjs", {"seal " + ipc_secret_hex + " " + spec.dump()});
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_TRUE(!answers.empty() && answers[0].starts_with("ok ")) << (answers.empty() ? "" : answers[0]);
    return answers.empty() ? Json() : Json::parse(answers[0].substr(3));
}

// Each test has its own home folder, which stays the same over all the runs within that test.
// Until save_identity is called, the program finds nobody signed in.
class PrivateRecordsOverIpc : public zuvo::testing::IdentityEntryTest {
protected:
    // Stores the key under the service name the program itself uses, so it has to come before the
    // answers_of call that needs a signed-in person. ASSERT_TRUE leaves only this function on
    // failure; the calling test goes on.
    static void save_identity() {
        ASSERT_TRUE(zuvo::testing::secret_tool_store(identity::identity_credential_service(), "human",
                                                     IdentityFixture::nsec_of(ipc_key_byte)));
    }

    // Runs the program once over the lines and answers each callback's answer without its number.
    std::map<int, Json> answers_of(const std::vector<std::string>& lines) const {
        // `env` sets the home and the XDG folders for the child alone, so these point into the
        // temporary folder and not at the folders of whoever runs the test. The single quotes keep
        // a path with spaces in one piece.
        const std::string environment = "env HOME='" + m_home.path().string() + "' XDG_CONFIG_HOME='" +
                                        (m_home / "config").string() + "' XDG_DATA_HOME='" +
                                        (m_home / "data").string() + "' XDG_CACHE_HOME='" +
                                        (m_home / "cache").string() + "' ";
        const auto run = zuvo::testing::run_ipc_child(environment + zuvo::testing::zuvo_ipc_stdio(), lines);
        EXPECT_EQ(run.exit_status, 0);
        std::map<int, Json> answers;
        // Taken by copy because the callback is cut out of it. What remains can be compared whole
        // with an expected answer. A second answer to one callback would replace the first, while
        // a missing one shows in the map size that the tests assert.
        for (Json line : run.lines) {
            const int callback = line.at("callback").get<int>();
            line.erase("callback");
            answers[callback] = std::move(line);
        }
        return answers;
    }

    // The complete answer of a refusal, so a comparison also fails if another member stands beside
    // `err`.
    static Json failure(const std::string& text) { return Json{{"err", text}}; }

    zuvo::testing::TemporaryFolder m_home;
};

// With no identity saved, each text shows which check comes first. Seventeen read-state events are
// over that command's limit, yet the missing sign-in is reported. For reminders the count goes
// first: 257 are refused for their number, and 256 get as far as the sign-in.
TEST_F(PrivateRecordsOverIpc, NobodySignedInMeetsTheOrderOfTheChecks) {
    const auto answers = answers_of({
        call_line(1, "relay_decode_read_state",
                  {{"community", ipc_community}, {"events", Json(std::vector<Json>(17, Json::object()))}}),
        call_line(2, "relay_decode_reminders", {{"events", Json(std::vector<Json>(257, Json::object()))}}),
        call_line(3, "relay_decode_reminders", {{"events", Json(std::vector<Json>(256, Json::object()))}}),
        call_line(4, "relay_sign_sidebar",
                  {{"coordinate", "Channel-sort"}, {"payload", 1}, {"createdAt", 1}}),
        call_line(5, "relay_decode_sidebar", {{"events", Json::array()}}),
        call_line(6, "relay_sign_reminder", {{"intent", {{"d", ipc_d}, {"createdAt", 1}}}}),
    });
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers.at(1), failure("Sign in first"));
    EXPECT_EQ(answers.at(2), failure("Reminder decode capacity exceeded"));
    EXPECT_EQ(answers.at(3), failure("Sign in first"));
    // The capital C fails the coordinate, and sidebar_plaintext returns at that point, so the
    // payload 1 is not looked at and the missing sign-in is not reported either.
    EXPECT_EQ(answers.at(4), failure("Invalid sidebar coordinate"));
    EXPECT_EQ(answers.at(5), failure("Sign in first"));
    // The intent has no `content`. The arguments are parsed before the sign-in is asked for, so
    // the answer names the missing field.
    EXPECT_EQ(answers.at(6),
              failure("invalid args `intent` for command `relay_sign_reminder`: missing field `content`"));
}

// Decoding is judged on events the program did not make: Node seals and signs them with the same
// key. The batches also show two policies. Read state and sidebar refuse the whole list for one
// bad record, while reminders leave out the events that do not fit and answer with the rest.
TEST_F(PrivateRecordsOverIpc, EventsSealedByNostrToolsDecode) {
    save_identity();
    const std::uint64_t created_at = 1'700'000'000;
    const std::string blob_text = zuvo::json::dump(read_state_blob());
    // The `x` tag goes beyond the two tags the program writes itself, and the event still has to
    // decode.
    const Json read_state = sealed_by_node(
        30078, created_at, {{"d", "read-state:" + ipc_slot}, {"t", "read-state"}, {"x", "extra"}}, blob_text);
    const Json reminder = sealed_by_node(30300, created_at, {{"d", ipc_d}, {"not_before", "5"}},
                                         R"({"status":"pending","note":"from node"})");
    const Json sidebar = sealed_by_node(30078, created_at, {{"d", "main-agent"}, {"t", "main-agent"}},
                                        R"({"version":1,"agent":")" + std::string(64, 'c') + "\"}");
    // Tags and content have the form of a sound reminder, so for the reminder decode the kind,
    // 30301 in place of 30300, is what sets this event apart.
    const Json other_kind = sealed_by_node(30301, created_at, {{"d", ipc_d}, {"not_before", "5"}},
                                           R"({"status":"pending","note":"n"})");
    const auto answers = answers_of({
        call_line(1, "relay_decode_read_state", {{"community", ipc_community}, {"events", {read_state}}}),
        call_line(2, "relay_decode_reminders", {{"events", {reminder, other_kind, read_state}}}),
        call_line(3, "relay_decode_sidebar", {{"events", {sidebar}}}),
        call_line(4, "relay_decode_sidebar", {{"events", {sidebar, sidebar}}}),
        call_line(5, "relay_decode_sidebar", {{"events", Json(std::vector<Json>(6, sidebar))}}),
        call_line(6, "relay_decode_read_state",
                  {{"community", ipc_community}, {"events", {read_state, other_kind}}}),
        call_line(7, "relay_decode_read_state",
                  {{"community", ipc_community}, {"events", Json(std::vector<Json>(17, read_state))}}),
    });
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers.at(1), Json({{"ok", {{{"eventId", read_state["id"]}, {"blob", read_state_blob()}}}}}));
    // Three events go in and one record comes out; the other kind and the read-state event are
    // left out without an error.
    EXPECT_EQ(answers.at(2), Json({{"ok",
                                    {{{"eventId", reminder["id"]},
                                      {"content", {{"status", "pending"}, {"note", "from node"}}}}}}}));
    EXPECT_EQ(answers.at(3),
              Json({{"ok", {{"main-agent", {{"version", 1}, {"agent", std::string(64, 'c')}}}}}}));
    // The same coordinate twice in one list is refused, although each event passes by itself in
    // call 3.
    EXPECT_EQ(answers.at(4), failure("Invalid sidebar record"));
    // Six copies hold duplicates too, but the answer is the text for the list and not for a
    // record, so the list is refused before its records are compared.
    EXPECT_EQ(answers.at(5), failure("Invalid sidebar records"));
    EXPECT_EQ(answers.at(6), failure("Invalid read-state event"));
    // All seventeen events are sound, so the count alone is the reason. With nobody signed in, the
    // same count gives the sign-in text instead.
    EXPECT_EQ(answers.at(7), failure("Read-state decode capacity exceeded"));
}

// The opposite direction: the program signs and Node opens. The plaintexts are compared byte for
// byte, which pins down spacing and key order as well as content.
TEST_F(PrivateRecordsOverIpc, SignedRecordsOpenInNodeToCompactJsonInByteOrder) {
    save_identity();
    // Keys given out of order, and a section id above U+FFFF that sorts before U+FFFD by UTF-16
    // units although its UTF-8 bytes sort after.
    const std::string astral_id = "s" + astral;
    // In UTF-16 the emoji starts with D83D, which is below FFFD; in UTF-8 it starts with F0, which
    // is above EF. The order of the two ids therefore depends on the unit compared.
    const std::string replacement_id = "s\xef\xbf\xbd";
    const Json register_writer = "00112233445566ff";
    // Builds one metadata entry: 1, the writer and the value. The first two are the same in all
    // entries here, so the entries differ only in their values.
    const auto reg = [&](Json value) { return Json::array({1, register_writer, std::move(value)}); };
    // The metadata gives both sections the order 3, a tie that the ids have to break. The list
    // beside it numbers them 0 and 1 with the emoji id first, which is the UTF-16 order.
    const Json sections_payload = {
        {"version", 1},
        {"sections",
         {{{"id", astral_id}, {"name", "A"}, {"order", 0}},
          {{"id", replacement_id}, {"name", "B"}, {"order", 1}}}},
        {"assignments", {{"chan", replacement_id}}},
        {"meta",
         {{"v", 1},
          {"s",
           {{astral_id, {{"live", reg(true)}, {"name", reg("A")}, {"order", reg(3)}}},
            {replacement_id, {{"live", reg(true)}, {"name", reg("B")}, {"order", reg(3)}}}}},
          {"a", {{"chan", reg(replacement_id)}}}}}};
    // The same payload with the tie broken by UTF-8 bytes: the sections change places and are
    // numbered 0 and 1 again. The list stays consistent in itself and differs from the metadata's
    // order only.
    Json byte_ordered = sections_payload;
    std::swap(byte_ordered["sections"][0], byte_ordered["sections"][1]);
    byte_ordered["sections"][0]["order"] = 0;
    byte_ordered["sections"][1]["order"] = 1;

    const std::uint64_t now = seconds_now();
    // The empty `preview` has to reach the plaintext as an empty string and not be dropped.
    const Json reminder_payload = {{"status", "done"},
                                   {"note", "z"},
                                   {"target",
                                    {{"preview", ""},
                                     {"eventId", std::string(64, 'f')},
                                     {"channelId", "c"},
                                     {"authorPubkey", std::string(64, '0')}}}};
    const auto answers = answers_of({
        call_line(1, "relay_sign_read_state",
                  {{"community", ipc_community},
                   {"intent", {{"slot", ipc_slot}, {"createdAt", now}, {"blob", read_state_blob()}}}}),
        call_line(2, "relay_sign_reminder",
                  {{"intent",
                    {{"d", ipc_d},
                     {"createdAt", now},
                     {"expiration", now + 2'600'000},
                     {"content", reminder_payload}}}}),
        call_line(3, "relay_sign_sidebar",
                  {{"coordinate", "channel-sections"}, {"payload", sections_payload}, {"createdAt", 7}}),
        call_line(4, "relay_sign_sidebar",
                  {{"coordinate", "channel-sections"}, {"payload", byte_ordered}, {"createdAt", 7}}),
    });
    ASSERT_EQ(answers.size(), 4u);
    // Call 3 sends the same metadata with the sections in the other order and is signed, so the
    // order alone causes this refusal.
    EXPECT_EQ(answers.at(4), failure("Sidebar projection disagrees with metadata"));
    // What Node must find in each event. The d tag names the record, and both events of kind 30078
    // repeat their type in a t tag. The finished reminder carries `expiration` where a pending one
    // has `not_before`. The first two plaintexts are written out as literals, so their key order
    // is checked against fixed text and not against the program's own dump.
    const struct {
        int callback;
        TagList tags;
        std::uint16_t kind;
        std::string plaintext;
    } expected[] = {
        {1,
         {{"d", "read-state:" + ipc_slot}, {"t", "read-state"}},
         30078,
         R"({"client_id":"desk","contexts":{"c":1},"v":1})"},
        {2,
         {{"d", ipc_d}, {"expiration", std::to_string(now + 2'600'000)}},
         30300,
         R"({"note":"z","status":"done","target":{"authorPubkey":")" + std::string(64, '0') +
             R"(","channelId":"c","eventId":")" + std::string(64, 'f') + R"(","preview":""}})"},
        {3,
         {{"d", "channel-sections"}, {"t", "channel-sections"}},
         30078,
         zuvo::json::dump(sections_payload)},
    };
    std::vector<std::string> openings;
    for (const auto& entry : expected) {
        const Json& answer = answers.at(entry.callback);
        // ASSERT and not EXPECT, because `answer` is const and operator[] on a const Json needs
        // the key to exist.
        ASSERT_TRUE(answer.contains("ok")) << entry.callback << ": " << answer.dump();
        EXPECT_EQ(answer["ok"]["tags"], Json(entry.tags)) << entry.callback;
        EXPECT_EQ(answer["ok"]["kind"], entry.kind) << entry.callback;
        EXPECT_EQ(answer["ok"]["pubkey"], IdentityFixture::public_key_of(ipc_key_byte));
        openings.push_back("open " + ipc_secret_hex + " " + answer["ok"].dump());
    }
    // One Node run opens all the events, and its answers are matched by position, so their number
    // is asserted before the loop indexes `expected`.
    const auto opened = zuvo::testing::run_node_judge("private_records.mjs", openings);
    ASSERT_EQ(opened.size(), std::size(expected));
    for (std::size_t index = 0; index < opened.size(); ++index) {
        EXPECT_EQ(opened[index], "ok " + expected[index].plaintext) << expected[index].callback;
    }
    // The caller's time is kept as given. The sidebar even signs 7, a time far outside the window
    // that read state allows around the clock.
    EXPECT_EQ(answers.at(1)["ok"]["created_at"], now);
    EXPECT_EQ(answers.at(3)["ok"]["created_at"], 7);
}

// The clock windows against the program's own clock: a run whose second changed while it worked
// is run again, so the edges are judged against the second the program saw.
TEST_F(PrivateRecordsOverIpc, EdgeCasesWithExactTexts) {
    save_identity();
    std::map<int, Json> answers;
    // Ten attempts bound the wait; if none stays within its second, the answers of the last one
    // are judged.
    for (int attempt = 0; attempt < 10; ++attempt) {
        wait_for_next_second();
        const std::uint64_t now = seconds_now();
        const auto read_state = [&](int callback, std::uint64_t created_at, Json blob = read_state_blob()) {
            return call_line(
                callback, "relay_sign_read_state",
                {{"community", ipc_community},
                 {"intent", {{"slot", ipc_slot}, {"createdAt", created_at}, {"blob", std::move(blob)}}}});
        };
        // Each intent carries exactly one of the two times: the given expiration or, without one,
        // a `notBefore` 100 seconds ahead.
        const auto reminder = [&](int callback, std::uint64_t created_at, Json content,
                                  std::optional<std::uint64_t> expiration = std::nullopt) {
            Json intent = {{"d", ipc_d}, {"createdAt", created_at}, {"content", std::move(content)}};
            if (expiration) {
                intent["expiration"] = *expiration;
            } else {
                intent["notBefore"] = now + 100;
            }
            return call_line(callback, "relay_sign_reminder", {{"intent", std::move(intent)}});
        };
        // The payload has no `meta` and varies only in the section name, so the length of the name
        // decides between calls 16 and 17.
        const auto sidebar_section_name = [&](int callback, std::string name) {
            return call_line(callback, "relay_sign_sidebar",
                             {{"coordinate", "channel-sections"},
                              {"payload",
                               {{"version", 1},
                                {"sections", {{{"id", "s"}, {"name", std::move(name)}, {"order", 0}}}},
                                {"assignments", Json::object()}}},
                              {"createdAt", 1}});
        };
        const Json pending_note = {{"status", "pending"}, {"note", "n"}};
        // Most calls stand on either side of a limit. Read state may be stamped up to 60 seconds
        // before or after the clock, so 60 passes and 61 fails both ways. A reminder may lie 60
        // seconds back but 3,600 ahead. A read-state blob of 40,960 bytes is signed, and one byte
        // more is refused.
        answers = answers_of({
            read_state(1, now + 60),
            read_state(2, now - 60),
            read_state(3, now + 61),
            read_state(4, now - 61),
            read_state(5, now, read_state_blob(40'960)),
            read_state(6, now, read_state_blob(40'961)),
            reminder(7, now - 60, pending_note),
            reminder(8, now + 3'600, pending_note),
            reminder(9, now - 61, pending_note),
            reminder(10, now + 3'601, pending_note),
            reminder(11, now, {{"status", "Done"}, {"note", "n"}}, now + 2'505'600),
            reminder(12, now, {{"status", "done"}, {"note", "n"}}, now + 2'505'599),
            reminder(13, now, {{"status", "pending"}, {"note", std::string(4'094, 'x') + astral}}),
            reminder(14, now, {{"status", "pending"}, {"note", std::string(4'095, 'x') + astral}}),
            reminder(15, now, {{"status", "pending"}, {"note", "n"}, {"__proto__", "x"}}),
            sidebar_section_name(16, repeated(astral, 128)),
            sidebar_section_name(17, repeated(astral, 129)),
            call_line(18, "relay_sign_sidebar",
                      {{"coordinate", "channel-sort"},
                       {"payload",
                        {{"version", 1},
                         {"groups", {{"__proto__", "alpha"}}},
                         {"meta", {{"v", 1}, {"g", {{"__proto__", {1, "0123456789abcdef", "alpha"}}}}}}}},
                       {"createdAt", 1}}),
            call_line(19, "relay_sign_sidebar",
                      {{"coordinate", "channel-filter"},
                       {"payload",
                        {{"version", 1},
                         {"groups", {{"a", "active"}, {"b", "all"}}},
                         {"meta", {{"v", 1}, {"g", {{"a", {1, "0123456789abcdef", "active"}}}}}}}},
                       {"createdAt", 1}}),
            call_line(20, "relay_sign_sidebar",
                      {{"coordinate", "main-agent"}, {"payload", {{"version", 1}}}, {"createdAt", -1}}),
        });
        if (seconds_now() == now) {
            break;
        }
    }
    const auto signed_ok = [](const Json& answer) {
        return answer.contains("ok") && answer["ok"].contains("sig");
    };
    ASSERT_EQ(answers.size(), 20u);
    // The note of call 13 is 4,094 letters and an emoji, which makes 4,096 UTF-16 units. Call 14
    // has one letter more: that is still only 4,096 scalars but 4,097 units, and it is refused.
    // The name in call 16 is 128 emoji, and one more fails call 17.
    for (const int callback : {1, 2, 5, 7, 8, 13, 16}) {
        EXPECT_TRUE(signed_ok(answers.at(callback)))
            << callback << ": " << answers.at(callback).dump().substr(0, 200);
    }
    // Call 11 fails on the capital D of its status. Call 12 spells it right but expires 2,505,599
    // seconds ahead, one second short of 29 days. Calls 15 and 18 use `__proto__` as a key, in a
    // reminder's content and as a group. In call 19 group `b` has no entry in the metadata. The -1
    // in call 20 already fails as an argument, so its payload without an agent is not judged.
    const std::map<int, std::string> refusals = {
        {3, "Invalid read-state signing intent"},
        {4, "Invalid read-state signing intent"},
        {6, "Read-state publication capacity exceeded"},
        {9, "Invalid reminder"},
        {10, "Invalid reminder"},
        {11, "Invalid reminder"},
        {12, "Invalid reminder"},
        {14, "Invalid reminder"},
        {15, "Invalid reminder"},
        {17, "Invalid sidebar payload"},
        {18, "Invalid sidebar metadata"},
        {19, "Sidebar projection disagrees with metadata"},
        {20,
         "invalid args `createdAt` for command `relay_sign_sidebar`: invalid value: integer `-1`, expected "
         "u64"},
    };
    for (const auto& [callback, text] : refusals) {
        EXPECT_EQ(answers.at(callback), failure(text)) << callback;
    }
}

}  // namespace private_records_ipc_test
}  // namespace zuvo::app::relay::private_records
