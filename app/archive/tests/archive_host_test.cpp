// The archive host: opened by the first request that reaches the store, left empty by a failed
// open, and broken for good by a step that throws.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/archive/archive_host.hpp"
#include "app/archive/archive_run_request.hpp"
#include "testing/sqlite_outside.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::archive {
namespace {

// Drives one host through archive_run_request for whole requests, and through run_step to look
// into the store slot or to throw inside it. The host is made from a folder, while the database
// path comes with each request and counts only as long as the slot is empty. The two tests show
// opposite outcomes: a refused open can be tried again on the same host, but an exception inside a
// step cannot be recovered from.
const std::string host_viewer(64, 'd');

TEST(ArchiveHostSteps, AFailedOpenLeavesTheHostEmptyAndTheNextRequestOpensAgain) {
    zuvo::testing::TemporaryFolder folder;
    const ArchiveHost host(folder.path());
    const auto path = folder / "archive" / "events.sqlite3";
    std::filesystem::create_directories(path.parent_path());
    zuvo::testing::outside_sqlite(path, {"PRAGMA user_version=3"});
    const records::ArchiveRequest settings = records::ArchiveSettings{};
    EXPECT_EQ(archive_run_request(path, host_viewer, "https://relay.example.com", settings, host).error(),
              "Archive was created by a newer app");
    // The value() call also demands that the step itself ran, so false here means an empty slot
    // and not a host that refuses steps.
    EXPECT_FALSE(host.run_step([](std::optional<ArchiveStore>& store) -> std::expected<bool, std::string> {
                         return store.has_value();
                     })
                     .value());

    zuvo::testing::outside_sqlite(path, {"PRAGMA user_version=0"});
    const auto answer = archive_run_request(path, host_viewer, "https://relay.example.com", settings, host);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(std::get<ArchiveSettingsAnswer>(*answer).observer_days, 30u);
    // Later requests keep the store they found, whatever path they bring.
    EXPECT_TRUE(archive_run_request(folder / "elsewhere" / "x.sqlite3", host_viewer,
                                    "https://relay.example.com", records::ArchiveClear{}, host));
    // A second open would have had to create this folder first, so its absence shows the request
    // used the store already in the slot.
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
}

TEST(ArchiveHostSteps, AStepThatThrowsBreaksTheLockForEveryLaterRequest) {
    zuvo::testing::TemporaryFolder folder;
    const ArchiveHost host(folder.path());
    const auto thrown = host.run_step([](std::optional<ArchiveStore>&) -> std::expected<int, std::string> {
        throw std::runtime_error("half done");
    });
    // The exception does not reach the caller; run_step turns it into an error text.
    EXPECT_EQ(thrown.error(), "Archive task failed");
    EXPECT_EQ(archive_run_request(folder / "archive" / "events.sqlite3", host_viewer,
                                  "https://relay.example.com", records::ArchiveSettings{}, host)
                  .error(),
              "Archive unavailable");
    // The refusal comes before an open is tried, so not even the parent folder is made.
    EXPECT_FALSE(std::filesystem::exists(folder / "archive"));
}

}  // namespace
}  // namespace zuvo::app::archive
