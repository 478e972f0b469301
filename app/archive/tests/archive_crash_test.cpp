// A Zuvo killed with SIGKILL while it stores a stream of events: the file stays sound, its usage
// equals its events, every event it answered as saved is there once, and the next Zuvo goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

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

// Events 0 to 1999 are for the stream; one more, at index 2000, is kept for the Zuvo started after
// each kill.
constexpr std::size_t streamed_events = 2000;
constexpr int killed_runs = 4;

// Lists usage rows that differ from the sum of their events; agent '' stands for all agents of a
// subscription. Events of 10 and 20 bytes from two agents need rows of 10, 20 and 30. COALESCE
// gives 0 when no events are left; a NULL sum would make the comparison NULL and hide a wrong row.
const std::string usage_mismatches =
    "SELECT u.subscription, u.agent FROM archive_usage u WHERE u.bytes != (SELECT COALESCE(SUM(e.bytes), 0) "
    "FROM "
    "archive_events e WHERE e.viewer = u.viewer AND e.community = u.community AND e.subscription = "
    "u.subscription AND "
    "(u.agent = '' OR e.agent = u.agent))";

// Revision 0 is what a new partition starts with, and nothing here configures or clears it, so it
// fits every run.
Json ingest_payload(const Json& event) {
    return {{"community", "https://relay.example.com"},
            {"viewer", zuvo::testing::archive_person()},
            {"request", {{"action", "ingest"}, {"event", event}, {"revision", 0}}}};
}

class ArchiveCrashSafety : public zuvo::testing::IdentityEntryTest {};

TEST_F(ArchiveCrashSafety, AKilledZuvoLeavesASoundFileWithEveryAnsweredEventOnce) {
    ASSERT_TRUE(zuvo::testing::secret_tool_store(identity::identity_credential_service(), "human",
                                                 zuvo::testing::IdentityFixture::nsec_of(1)));
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::vector<zuvo::testing::ObserverOrder> orders;
    for (std::size_t index = 0; index <= streamed_events; ++index) {
        // Alternating kinds fill both subscriptions, and the running number makes each content
        // different.
        orders.push_back({index % 2 == 0 ? std::uint16_t{24200} : std::uint16_t{44200}, now,
                          R"({"n":)" + std::to_string(index) + "}"});
    }
    const auto events = zuvo::testing::make_observer_events(orders);
    ASSERT_EQ(events.size(), streamed_events + 1);

    // Shared by all runs, so later runs send the first events again to a file that may already
    // hold them.
    zuvo::testing::TemporaryFolder folder;
    std::mt19937 random(std::random_device{}());
    std::set<std::string> answered_saved;
    for (int run = 0; run < killed_runs; ++run) {
        zuvo::testing::ArchiveIpcSession zuvo(folder.path());
        ASSERT_EQ(zuvo.call("identity_restore", Json::object()), zuvo::testing::archive_person());
        std::map<std::uint64_t, std::string> sent;
        // Between 100 and 1999 events.
        const std::size_t kill_after = 100 + random() % (streamed_events - 100);
        for (std::size_t index = 0; index < kill_after; ++index) {
            // Does not wait for the answer; the callback number links a later answer to its event.
            sent[zuvo.send("relay_archive", ingest_payload(events[index]))] = events[index]["id"];
        }
        // Waits 0 to 39 ms, so the kill lands at varying points of the work.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        zuvo.session().kill();
        // Answers written before the kill can still be read; the loop ends when none arrives
        // within 500 ms.
        while (const auto line =
                   zuvo.session().take([](const Json& each) { return each.contains("callback"); },
                                       std::chrono::milliseconds(500))) {
            const auto id = sent.find((*line)["callback"].get<std::uint64_t>());
            if (id != sent.end() && line->value("ok", Json()) == Json{{"saved", true}}) {
                answered_saved.insert(id->second);
            }
        }

        const auto file = zuvo.archive_file();
        // One "ok" row from the integrity check, then no usage mismatch and no repeated id.
        EXPECT_EQ(zuvo::testing::outside_sqlite(
                      file, {"PRAGMA integrity_check", usage_mismatches,
                             "SELECT id FROM archive_events GROUP BY viewer, community, id "
                             "HAVING COUNT(*) > 1"}),
                  Json::parse(R"([[["ok"]],[],[]])"))
            << "run " << run;
        std::set<std::string> stored;
        for (const Json& row : zuvo::testing::outside_rows(file, "SELECT id FROM archive_events")) {
            stored.insert(row[0].get<std::string>());
        }
        // Checked one way only: an event may be stored although the kill came before its answer.
        // The set grows over the runs, so earlier events are checked again.
        for (const std::string& id : answered_saved) {
            EXPECT_TRUE(stored.contains(id)) << "run " << run << ": " << id;
        }

        zuvo::testing::ArchiveIpcSession next(folder.path());
        ASSERT_EQ(next.call("identity_restore", Json::object()), zuvo::testing::archive_person());
        // The same event in every run: from the second on it is already stored and must still be
        // answered as saved.
        EXPECT_EQ(next.call("relay_archive", ingest_payload(events[streamed_events])),
                  (Json{{"saved", true}}));
        answered_saved.insert(events[streamed_events]["id"].get<std::string>());
    }
    // The event sent after each kill adds just one id, so more than one proves that a streamed
    // event was answered too.
    EXPECT_GT(answered_saved.size(), 1u);
}

}  // namespace
}  // namespace zuvo::app::archive
