#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/lock_file.hpp"

// The private folder a launcher puts its own name into for the command that it starts.
namespace zuvo::platform::launch {

// A launch folder and the lock on the folder itself that its launcher holds for as long as it
// lives, which tells a sweep that the folder is still in use.
struct LaunchFolder {
    std::filesystem::path path;
    LockFile lock;
};

// A new folder "<temporary folder>/.tmpXXXXXX" (the X six random letters and digits, mode 0700),
// where the temporary folder is $TMPDIR, else /tmp. The failure reads as the system's text followed
// by " at path " and the quoted path of the folder it tried to make.
std::expected<LaunchFolder, std::string> make_launch_folder();

// Removes the launch folders in the temporary folder that no living launcher holds: what a
// launcher killed with its command left. Only a folder holding nothing but the "zuvo" link is
// taken for one, so other programs' ".tmp" folders stay. Best effort.
void remove_abandoned_launch_folders();

// Removes the folder and everything in it, never following a link inside; a failure is left
// unreported, as a folder a command still uses may have to stay.
void remove_launch_folder(const std::filesystem::path& folder);

// The running program's own file with every link resolved, so that a link to it keeps working
// whatever name it was started under.
std::expected<std::filesystem::path, std::string> own_executable_path();

// A symbolic link at `link` that points at `target`.
std::expected<void, std::string> link_to(const std::filesystem::path& target,
                                         const std::filesystem::path& link);

}  // namespace zuvo::platform::launch
