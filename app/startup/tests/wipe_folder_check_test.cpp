/*
 * Checks that check_wipe_folders refuses to go ahead when a folder that an erase would touch is a
 * link or a plain file. Each case rebuilds real folders under a temporary home, spoils one path
 * and names the path the error must report. Which paths are looked at depends on the wipe and
 * agent choices passed in.
 */
#include "app/startup/wipe_folder_check.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temporary_folder.hpp"

namespace zuvo::app::startup {
namespace {

class WipeFolderCheckTest : public ::testing::Test {
protected:
    WipeFolderCheckTest()
        : locations(*resolve_storage_locations(application_identifier,
                                               {.roaming = home / "config", .local = home / "data"})) {
        std::filesystem::create_directories(locations.user_data_folder);
        std::filesystem::create_directories(home / "data");
    }

    std::string link_text(const std::filesystem::path& path) const {
        return path.string() + " is a link or not a folder";
    }

    // Declared first because locations is built from it.
    testing::TemporaryFolder home;
    StorageLocations locations;
};

TEST_F(WipeFolderCheckTest, RefusesLinksAndFilesWhereTheEraseWouldGo) {
    // References into the fixture's locations, so the arranging lambdas and the expected paths
    // speak of the same folders.
    const auto& user = locations.user_data_folder;
    const auto& local = locations.local_data_folders.at(0);
    // The links lead to an existing folder, so following them would hide the problem. A wipe looks
    // at agent folders even when agents are kept, removing agents alone still looks at them, and
    // with neither chosen a link goes unreported.
    const struct {
        const char* name;
        std::function<void()> arrange;
        WipeChoice wipe;
        AgentRemoval agents;
        std::optional<std::filesystem::path> offending;
    } cases[] = {
        {"real folders and missing trash", [] {}, WipeChoice::Wipe, AgentRemoval::Remove, std::nullopt},
        {"user data folder is a link",
         [&] {
             std::filesystem::remove_all(user);
             std::filesystem::create_directory_symlink(home / "data", user);
         },
         WipeChoice::Wipe, AgentRemoval::Keep, user},
        {"trash sibling is a file", [&] { std::ofstream(sign_out_trash_path(local)) << "x"; },
         WipeChoice::Wipe, AgentRemoval::Keep, sign_out_trash_path(local)},
        {"kept agent folder is a link",
         [&] { std::filesystem::create_directory_symlink(home / "data", user / "agents2"); },
         WipeChoice::Wipe, AgentRemoval::Keep, user / "agents2"},
        {"agent folder is a link when only removing agents",
         [&] { std::filesystem::create_directory_symlink(home / "data", user / "agent-controller"); },
         WipeChoice::Keep, AgentRemoval::Remove, user / "agent-controller"},
        {"nothing chosen looks at nothing",
         [&] { std::filesystem::create_directory_symlink(home / "data", user / "agents"); }, WipeChoice::Keep,
         AgentRemoval::Keep, std::nullopt},
    };
    for (const auto& item : cases) {
        // remove_all deletes a link itself and not what it points to, so clearing config leaves
        // the data folder to the next line.
        std::filesystem::remove_all(home / "config");
        std::filesystem::remove_all(home / "data");
        std::filesystem::create_directories(user);
        std::filesystem::create_directories(local);
        item.arrange();
        const auto checked = check_wipe_folders(locations, item.wipe, item.agents);
        if (item.offending) {
            ASSERT_FALSE(checked) << item.name;
            EXPECT_EQ(checked.error(), link_text(*item.offending)) << item.name;
        } else {
            // The streamed error is evaluated only when the expectation fails, which is when there
            // is an error to read.
            EXPECT_TRUE(checked) << item.name << ": " << checked.error();
        }
    }
}

}  // namespace
}  // namespace zuvo::app::startup
