// Saving an attachment to the path the person chose: what a killed save left goes, and modes are
// those of the person's own files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/relay_admin/attachment_commands.hpp"
#include "testing/file_modes.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay_admin {
namespace {

using Json = nlohmann::json;

// The whole answer of a save that worked. Comparing against it also shows that no failure was
// added.
const Json saved = {{"state", "saved"}};

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::ranges::sort(names);
    return names;
}

TEST(AttachmentSave, ASaveRemovesWhatAKilledSaveLeftBesideIt) {
    testing::TemporaryFolder folder;
    // Unlocked, as a killed writer leaves it.
    testing::write_file(folder / ".zuvo-attachment-abcdefghijkl.part", std::string(1 << 20, 'x'));
    // Shares the prefix with the leftover above but lacks the ".part" ending. The clean-up must go
    // by the whole pattern, or it would delete a file that belongs to the person.
    testing::write_file(folder / ".zuvo-attachment-note.txt", "the person's own");
    EXPECT_EQ(save_attachment_file(folder / "report.pdf", "new", "https://staff.example/a"), saved);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{".zuvo-attachment-note.txt", "report.pdf"}));
}

TEST(AttachmentSave, ANewFileTakesTheUmaskAndAReplacedOneKeepsItsMode) {
    testing::TemporaryFolder folder;
    const struct {
        unsigned umask;
        std::optional<std::filesystem::perms> existing;
        // A new file gets 0666 with the umask's bits removed: 022 gives 0644 and 002 gives 0664. A
        // file that exists keeps its own mode, so 0740 stays 0740 even under 077, which would
        // strip the group's read bit from a new file.
        unsigned expected;
    } cases[] = {
        {022, std::nullopt, 0644},
        {077, std::nullopt, 0600},
        {002, std::nullopt, 0664},
        {022, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, 0600},
        {077, std::filesystem::perms::owner_all | std::filesystem::perms::group_read, 0740},
    };
    int index = 0;
    for (const auto& each : cases) {
        // A path of its own for each case, so a row without an existing mode really starts with no
        // file.
        const auto path = folder / ("file-" + std::to_string(index++));
        if (each.existing) {
            testing::write_file(path, "old");
            std::filesystem::permissions(path, *each.existing);
        }
        // Set after the old file is prepared and undone at the end of the pass, so it acts on the
        // save and not on the set-up.
        const testing::ScopedUmask umask(each.umask);
        EXPECT_EQ(save_attachment_file(path, "new", "https://staff.example/a"), saved);
        EXPECT_EQ(testing::permission_bits(path), each.expected) << path;
        EXPECT_EQ(testing::read_file(path), "new");
    }
}

TEST(AttachmentSave, ALinkAtTheChosenPathIsReplacedAndItsTargetLeftAlone) {
    testing::TemporaryFolder folder;
    testing::write_file(folder / "target", "kept");
    // The target is given 0600 so that the modes can be told apart: the saved file ends with 0644,
    // which is 0666 under the umask 022, and so did not take its mode through the link.
    std::filesystem::permissions(folder / "target",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(folder / "target", folder / "chosen");
    const testing::ScopedUmask umask(022);
    EXPECT_EQ(save_attachment_file(folder / "chosen", "new", "https://staff.example/a"), saved);
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "chosen"));
    EXPECT_EQ(testing::read_file(folder / "chosen"), "new");
    EXPECT_EQ(testing::permission_bits(folder / "chosen"), 0644u);
    // Writing through the link would have put "new" here. The save replaces the link itself.
    EXPECT_EQ(testing::read_file(folder / "target"), "kept");
}

}  // namespace
}  // namespace zuvo::app::relay_admin
