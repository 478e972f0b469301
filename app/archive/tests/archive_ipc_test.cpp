// relay_archive through the real program, `zuvo --ipc-stdio`, signed in with the test session's
// keyring, with observer events that nostr-tools makes and the file read from outside.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/identity/identity_credential.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/archive_ipc_session.hpp"
#include "testing/secret_tool.hpp"
#include "testing/sqlite_outside.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::archive {
namespace {

using Json = nlohmann::json;
using zuvo::testing::archive_person;

// Starts the program as a child session and sends relay_archive calls to it, checking both the
// JSON answers and the rows in the database file. A test signs in through the keyring, starts the
// session and restores the identity before it uses the archive; leaving out the sign-in is a case
// of its own. Because the program judges an event's age by the real clock, the helpers here line
// requests up with second boundaries. Requests then carry the viewer, the community and the
// revision the caller believes is current.
std::int64_t unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Waits for the start of the next second, so that what follows runs within that second.
std::int64_t at_next_second() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto next = std::chrono::duration_cast<std::chrono::seconds>(now) + std::chrono::seconds(1);
    // The extra 5 milliseconds put the wake-up just past the boundary, so a clock read afterwards
    // already shows the new second.
    std::this_thread::sleep_for(next - now + std::chrono::milliseconds(5));
    return next.count();
}

Json ingest_request(const Json& event, std::int64_t revision) {
    return {{"action", "ingest"}, {"event", event}, {"revision", revision}};
}

// A test calls sign_in, if at all, before start, so that the key is in the keyring when the
// program looks for it. The rows helper reads the session's file and needs start to have run.
class ArchiveOverIpc : public zuvo::testing::IdentityEntryTest {
protected:
    void sign_in() {
        ASSERT_TRUE(zuvo::testing::secret_tool_store(identity::identity_credential_service(), "human",
                                                     zuvo::testing::IdentityFixture::nsec_of(1)));
    }
    zuvo::testing::ArchiveIpcSession& start() {
        zuvo.emplace(folder.path());
        return *zuvo;
    }
    [[nodiscard]] Json rows(const std::string& statement) const {
        return zuvo::testing::outside_rows(zuvo->archive_file(), statement);
    }

    // Declared before the session, so it is destroyed after it: the program is gone before its
    // folder is removed.
    zuvo::testing::TemporaryFolder folder;
    std::optional<zuvo::testing::ArchiveIpcSession> zuvo;
};

TEST_F(ArchiveOverIpc, SettingsIngestAndPagesForTheSignedInViewer) {
    sign_in();
    auto& session = start();
    ASSERT_EQ(session.call("identity_restore", Json::object()), archive_person());
    const Json settings = session.archive({{"action", "settings"}}, "https://Relay.Example.com:443/");
    // The text comparison works because nlohmann::json keeps object keys sorted, so the dump has
    // one fixed order. It also pins the exact set of fields.
    EXPECT_EQ(settings.dump(),
              R"({"bytes":0,"location":"device","metrics":true,"observer":true,"observerDays":30,)"
              R"("path":")" +
                  session.archive_file().string() + R"(","revision":0})");
    // The community was sent with capitals, the default port and a trailing slash, but the
    // partition is stored under the plain origin. Later requests that spell it plainly therefore
    // reach the same partition.
    EXPECT_EQ(rows("SELECT viewer, community, revision FROM archive_partitions"),
              Json::array({{archive_person(), "https://relay.example.com", 0}}));

    // The live window, to the second: 300 seconds of age are stored, 301 are refused. A loaded
    // machine can pass into the next second before the answers come; the edge is then tried
    // again with new events, since what it showed belongs to no one second.
    std::int64_t second = 0;
    std::vector<Json> events;
    bool within_one_second = false;
    for (int attempt = 0; attempt < 5 && !within_one_second; ++attempt) {
        // Two seconds ahead leaves time to make the events before the moment their ages are
        // measured from. If now is 1000, the events are built around 1002.
        second = unix_seconds() + 2;
        events = zuvo::testing::make_observer_events({
            {24200, second - 300, R"({"n":1})"},
            {24200, second - 301, R"({"n":2})"},
            {24200, second + 301, R"({"n":3})"},
            {44200, second - 5, R"({"n":4})"},
            {44200, second - 4, R"({"n":5})"},
            {44200, second - 3, R"({"n":6})"},
        });
        ASSERT_EQ(events.size(), 6u);
        // Sleeps from boundary to boundary until the chosen second begins. If making the events
        // took too long, the first return is already past it, and the check after the answers
        // discards the attempt.
        while (at_next_second() < second) {
        }
        // Both edge requests are sent before either answer is awaited, so a slow first answer does
        // not push the second request out of the shared second.
        const auto oldest = session.send("relay_archive", {{"community", "https://relay.example.com"},
                                                           {"viewer", archive_person()},
                                                           {"request", ingest_request(events[0], 0)}});
        const auto too_old = session.send("relay_archive", {{"community", "https://relay.example.com"},
                                                            {"viewer", archive_person()},
                                                            {"request", ingest_request(events[1], 0)}});
        const Json oldest_answer = session.answer(oldest);
        const Json too_old_answer = session.answer(too_old);
        const Json future_answer = session.archive(ingest_request(events[2], 0));
        const Json again_answer = session.archive(ingest_request(events[0], 0));
        // The requests began no earlier than this second, so finding the clock still on it
        // afterwards means every answer was worked out within it. Otherwise the answers are
        // ignored, as 300 seconds of age may have become 301.
        within_one_second = unix_seconds() == second;
        if (within_one_second) {
            ASSERT_EQ(oldest_answer, (Json{{"saved", true}}));
            EXPECT_EQ(too_old_answer, (Json{{"err", "Invalid observer envelope"}}));
            EXPECT_EQ(future_answer, (Json{{"err", "Invalid observer envelope"}}));
            EXPECT_EQ(again_answer, (Json{{"saved", true}}));
        }
    }
    ASSERT_TRUE(within_one_second) << "no attempt kept its requests within one second";
    for (std::size_t index = 3; index < 6; ++index) {
        EXPECT_EQ(session.archive(ingest_request(events[index], 0)), (Json{{"saved", true}}));
    }
    std::string ids;
    for (const Json& event : events) {
        // Builds a quoted list for the IN clause, such as 'a', 'b', with the comma left out before
        // the first id.
        ids += (ids.empty() ? "'" : ", '") + event["id"].get<std::string>() + "'";
    }
    // Asking by id leaves out rows that earlier, discarded attempts may have stored. The four are
    // the 300-second event and the three metrics events; the repeat added none.
    EXPECT_EQ(rows("SELECT id FROM archive_events WHERE id IN (" + ids + ")").size(), 4u);

    // Spoilt from outside: one envelope no longer reads, one no longer verifies.
    zuvo::testing::outside_sqlite(session.archive_file(),
                                  {"UPDATE archive_events SET envelope = '{not json' WHERE id = '" +
                                       events[3]["id"].get<std::string>() + "'",
                                   "UPDATE archive_events SET envelope = replace(envelope, "
                                   "'\"created_at\":', '\"created_at\":1') WHERE id = '" +
                                       events[4]["id"].get<std::string>() + "'"});
    // The second spoilt envelope is still valid JSON, with a 1 put before its timestamp:
    // 1700000000 would become 11700000000, which the signed id no longer covers. Both rows keep
    // their own columns, so the page still selects them and must count them as skipped.
    const Json page = session.archive({{"action", "read"}, {"kind", 44200}});
    ASSERT_TRUE(page.is_object()) << page;
    EXPECT_EQ(page["skipped"], 2);
    EXPECT_EQ(page["before"], nullptr);
    EXPECT_EQ(page["revision"], 0);
    EXPECT_EQ(page["agents"], Json::array({zuvo::testing::archive_agent()}));
    ASSERT_EQ(page["records"].size(), 1u);
    const Json& record = page["records"][0];
    const auto received = rows("SELECT received FROM archive_events WHERE id = '" +
                               events[5]["id"].get<std::string>() + "'")[0][0]
                              .get<std::int64_t>();
    // The row holds the arrival in seconds and the answer gives it in milliseconds, while
    // createdAt stays in seconds as the event has it.
    EXPECT_EQ(record, (Json{{"agent", zuvo::testing::archive_agent()},
                            {"createdAt", second - 3},
                            {"id", events[5]["id"]},
                            {"plaintext", R"({"n":6})"},
                            {"receivedAt", received * 1000}}));

    // A clear moves the revision on, and ingests that still carry the old one are refused.
    EXPECT_EQ(session.archive({{"action", "clear"}, {"kind", 44200}}), (Json{{"cleared", true}}));
    EXPECT_EQ(session.archive(ingest_request(events[3], 0)), (Json{{"err", "Archive revision changed"}}));
    // Configure has to name the revision it starts from, which is 1 after the clear, and answers
    // with the next one.
    EXPECT_EQ(session.archive({{"action", "configure"},
                               {"observer", true},
                               {"metrics", false},
                               {"observerDays", 30},
                               {"revision", 1}})["revision"],
              2);
    // An unknown field is refused while the arguments are decoded, so a caller cannot ask for its
    // own page size.
    EXPECT_EQ(
        session.archive({{"action", "read"}, {"kind", 44200}, {"limit", 5}}),
        (Json{{"err",
               "invalid args `request` for command `relay_archive`: unknown field `limit`, expected one "
               "of `kind`, `agent`, `before`"}}));
    EXPECT_EQ(session.archive({{"action", "settings"}}, "http://relay.example.com"),
              (Json{{"err", "Relay access requires an HTTPS origin without credentials or a path"}}));
}

TEST_F(ArchiveOverIpc, AnotherFormOfTheViewerIsRefusedForEveryAction) {
    sign_in();
    auto& session = start();
    ASSERT_EQ(session.call("identity_restore", Json::object()), archive_person());
    std::string upper = archive_person();
    for (char& character : upper) {
        // The cast to unsigned char is needed because toupper has undefined behaviour for negative
        // values, which a plain char can hold.
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    const auto event = zuvo::testing::make_observer_events({{24200, unix_seconds(), R"({"n":1})"}}).at(0);
    for (const Json& request :
         {Json{{"action", "settings"}}, Json{{"action", "clear"}}, Json{{"action", "read"}, {"kind", 24200}},
          Json{{"action", "configure"},
               {"observer", true},
               {"metrics", true},
               {"observerDays", 3},
               {"revision", 0}},
          ingest_request(event, 0)}) {
        // The uppercase text spells the same key, but the viewer is compared as exact text, so one
        // person cannot end up with two partitions.
        EXPECT_EQ(session.archive(request, "https://relay.example.com", upper),
                  (Json{{"err", "Archive viewer changed"}}))
            << request;
    }
    // Five refusals have not created the file, so the viewer is checked before the store is
    // opened. The same event then goes in under the exact viewer, which shows that the event was
    // not the reason.
    EXPECT_FALSE(std::filesystem::exists(session.archive_file()));
    EXPECT_EQ(session.archive(ingest_request(event, 0)), (Json{{"saved", true}}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM archive_events"), Json::parse("[[1]]"));
}

TEST_F(ArchiveOverIpc, NobodySignedInIsAskedToSignInAndNoFileIsMade) {
    auto& session = start();
    const auto event = zuvo::testing::make_observer_events({{24200, unix_seconds(), R"({"n":1})"}}).at(0);
    for (const Json& request : {Json{{"action", "settings"}}, Json{{"action", "read"}, {"kind", 24200}},
                                ingest_request(event, 0)}) {
        // No identity is restored in this test, so each action has to stop at the missing sign-in.
        EXPECT_EQ(session.archive(request), (Json{{"err", "Sign in first"}})) << request;
    }
    // Looks for the parent folder and not just the file, since opening the archive would create
    // that folder first.
    EXPECT_FALSE(std::filesystem::exists(session.archive_file().parent_path()));
}

}  // namespace
}  // namespace zuvo::app::archive
