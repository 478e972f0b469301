/*
 * Checks the paths that resolve_storage_locations derives from an application identifier and two
 * base folders, comparing path text without creating anything on disk. The first tests separate
 * what builds share from what belongs to one build, and cover missing or identical base folders.
 * The LegacyStorage tests resolve two further identifiers, for which the result also carries a
 * move list or a seed list whose order is part of the contract.
 */
#include "app/startup/storage_locations.hpp"

#include <gtest/gtest.h>

#include "app/startup/legacy_storage.hpp"

namespace zuvo::app::startup {
namespace {

// Fixed example folders, different from each other, so an expected path shows at once which base
// it came from.
const UserFolders folders{.roaming = "/home/ada/.config", .local = "/home/ada/.local/share"};

TEST(StorageLocations, NamesTheSignOutFilesInTheRoamingFolder) {
    const auto locations = resolve_storage_locations(application_identifier, folders);
    ASSERT_TRUE(locations);
    EXPECT_EQ(
        locations->sign_out_marker,
        "/home/ada/.config/.com.zuvo.app.desktop--com.zuvo.app.desktop.identity-store.sign-out-pending");
    EXPECT_EQ(locations->finished_counter,
              "/home/ada/.config/.com.zuvo.app.desktop.identity-store.sign-outs-finished");
    EXPECT_EQ(locations->instance_lock_file, "/home/ada/.config/.com.zuvo.app.desktop.instance.lock");
    EXPECT_EQ(locations->sign_in_lock_file,
              "/home/ada/.config/.com.zuvo.app.desktop.identity-store.instance.lock");
    // This folder lies beside the user data folder, not in it, so the two can be handled
    // separately.
    EXPECT_EQ(locations->agent_ownership_folder, "/home/ada/.config/com.zuvo.app.desktop.agent-ownership");
    EXPECT_EQ(locations->user_data_folder, "/home/ada/.config/com.zuvo.app.desktop");
    EXPECT_EQ(locations->local_data_folders,
              std::vector<std::filesystem::path>{"/home/ada/.local/share/com.zuvo.app.desktop"});
    // This identifier has no older storage to take over, so both lists stay empty.
    EXPECT_TRUE(locations->move_list.empty());
    EXPECT_TRUE(locations->seed_list.empty());
    EXPECT_EQ(seen_counter_name(), ".com.zuvo.app.desktop.identity-store.sign-outs-seen");
}

TEST(StorageLocations, AnotherBuildSharesTheLockFilesButNotItsData) {
    const auto release = resolve_storage_locations(application_identifier, folders);
    const auto other = resolve_storage_locations("org.example.zuvo.beta", folders);
    ASSERT_TRUE(release && other);
    // Locks and the finished counter must be the same files for each build; with separate ones,
    // two builds could not see each other's windows or sign-outs.
    EXPECT_EQ(other->instance_lock_file, release->instance_lock_file);
    EXPECT_EQ(other->sign_in_lock_file, release->sign_in_lock_file);
    EXPECT_EQ(other->finished_counter, release->finished_counter);
    EXPECT_EQ(other->agent_ownership_folder, release->agent_ownership_folder);
    EXPECT_EQ(other->user_data_folder, "/home/ada/.config/org.example.zuvo.beta");
    // The marker carries the build's own identifier before the double dash and the shared sign-in
    // name after it, so a sign-out staged by one build is not picked up as another's.
    EXPECT_EQ(
        other->sign_out_marker,
        "/home/ada/.config/.org.example.zuvo.beta--com.zuvo.app.desktop.identity-store.sign-out-pending");
    EXPECT_EQ(other->local_data_folders,
              std::vector<std::filesystem::path>{"/home/ada/.local/share/org.example.zuvo.beta"});
}

TEST(StorageLocations, UnknownBaseFolderGivesNothing) {
    // One known folder is not enough: no partial set of locations is returned.
    EXPECT_FALSE(resolve_storage_locations(application_identifier, {.roaming = std::nullopt, .local = "/l"}));
    EXPECT_FALSE(resolve_storage_locations(application_identifier, {.roaming = "/r", .local = std::nullopt}));
}

TEST(StorageLocations, LocalFolderEqualToTheUserDataFolderIsLeftOut) {
    const auto locations =
        resolve_storage_locations(application_identifier, {.roaming = "/same", .local = "/same"});
    ASSERT_TRUE(locations);
    // Both bases would lead to /same/com.zuvo.app.desktop, and listing it here too would name the
    // user data folder twice.
    EXPECT_TRUE(locations->local_data_folders.empty());
}

TEST(StorageLocations, TrashSiblingSitsBesideTheFolder) {
    EXPECT_EQ(sign_out_trash_path("/a/b"), "/a/b.sign-out-trash");
    // Appending to the text as it stands would give /a/b/.sign-out-trash, inside the folder, so
    // the trailing slash has to go first. The root has no name to extend, and the suffix becomes
    // the whole name.
    EXPECT_EQ(sign_out_trash_path("/a/b/"), "/a/b.sign-out-trash");
    EXPECT_EQ(sign_out_trash_path("/"), "/.sign-out-trash");
}

TEST(LegacyStorage, InstalledBuildMovesTheOlderFoldersAndMarker) {
    const auto locations = resolve_storage_locations(no_legacy_identifier(), folders);
    ASSERT_TRUE(locations);
    const std::string older(older_identifier);
    const std::string installed = no_legacy_identifier();
    // Compared as a vector, so the order counts: the trash sibling comes before its folder,
    // roaming before local, and the marker after the data.
    const std::vector<LegacyMove> expected = {
        {"/home/ada/.config/" + older + ".sign-out-trash",
         "/home/ada/.config/" + installed + ".sign-out-trash"},
        {"/home/ada/.config/" + older, "/home/ada/.config/" + installed},
        {"/home/ada/.local/share/" + older + ".sign-out-trash",
         "/home/ada/.local/share/" + installed + ".sign-out-trash"},
        {"/home/ada/.local/share/" + older, "/home/ada/.local/share/" + installed},
        {"/home/ada/.config/" + sign_out_marker_name(older),
         "/home/ada/.config/" + sign_out_marker_name(installed)},
    };
    EXPECT_EQ(locations->move_list, expected);
    EXPECT_TRUE(locations->seed_list.empty());
}

TEST(LegacyStorage, DevelopmentBuildTakesOverTheMarkerAndSeedsRoamingLast) {
    const auto locations = resolve_storage_locations(no_legacy_dev_identifier(), folders);
    ASSERT_TRUE(locations);
    // Only the marker is moved for this build; its data folders are covered by the seed list. The
    // size is asserted first because the next line indexes the list.
    ASSERT_EQ(locations->move_list.size(), 1U);
    EXPECT_EQ(locations->move_list[0].target,
              "/home/ada/.config/" + sign_out_marker_name(no_legacy_dev_identifier()));
    // The local folder comes first and the roaming one last, the reverse of the move list above.
    EXPECT_EQ(locations->seed_list,
              (std::vector<std::filesystem::path>{"/home/ada/.local/share", "/home/ada/.config"}));
}

}  // namespace
}  // namespace zuvo::app::startup
