#include "platform/launch/launch_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/environment.hpp"
#include "platform/folder_listing.hpp"
#include "platform/no_follow.hpp"
#include "platform/os_error.hpp"
#include "platform/random_bytes.hpp"
#include "platform/tree_removal.hpp"

namespace zuvo::platform::launch {

namespace {

std::filesystem::path temporary_folder() {
    const std::optional<std::string> configured = environment_variable("TMPDIR");
    if (configured && !configured->empty()) {
        return *configured;
    }
    return "/tmp";
}

// The path as a JSON-like quoted text, so a path with a quote or a backslash in it reads plainly.
std::string quoted_path(std::string_view path) {
    std::string quoted = "\"";
    for (const char character : path) {
        if (character == '"' || character == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(character);
    }
    quoted.push_back('"');
    return quoted;
}

constexpr std::string_view folder_prefix = ".tmp";
constexpr std::size_t folder_random_characters = 6;
constexpr std::string_view link_name = "zuvo";

// Whether the folder holds the launcher's link and nothing else.
bool holds_only_the_link(const std::filesystem::path& folder) {
    const auto opened = open_no_follow(folder, OpenPurpose::ReadFolder);
    if (!opened) {
        return false;
    }
    const auto entries = list_open_folder(*opened, 1);
    return entries && entries->size() == 1 && entries->front().name == link_name &&
           entries->front().kind == PathKind::Link;
}

}  // namespace

std::expected<LaunchFolder, std::string> make_launch_folder() {
    const std::filesystem::path parent = temporary_folder();
    // A name already taken is drawn again; the failure names the folder it tried to make.
    constexpr int attempts = 1 << 16;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto letters = random_letters_and_digits(folder_random_characters);
        if (!letters) {
            return std::unexpected(letters.error().message() + " at path " + quoted_path(parent.string()));
        }
        const std::filesystem::path path = parent / (std::string(folder_prefix) + *letters);
        if (::mkdir(path.c_str(), 0700) != 0) {
            if (errno != EEXIST) {
                return std::unexpected(os_error_text(last_os_error()) + " at path " +
                                       quoted_path(path.string()));
            }
            continue;
        }
        auto lock = LockFile::open_folder(path);
        const auto locked = lock ? lock->try_lock(LockMode::Exclusive) : std::unexpected(lock.error());
        if (!locked) {
            (void)remove_tree(path);
            return std::unexpected(os_error_text(locked.error().error) + " at path " +
                                   quoted_path(path.string()));
        }
        return LaunchFolder{path, std::move(*lock)};
    }
    return std::unexpected("too many temporary files exist at path " + quoted_path(parent.string()));
}
void remove_abandoned_launch_folders() {
    for (const auto& path : folders_named_with_prefix(temporary_folder(), folder_prefix)) {
        if (path.filename().string().size() != folder_prefix.size() + folder_random_characters ||
            !holds_only_the_link(path)) {
            continue;
        }
        auto lock = LockFile::open_folder(path);
        if (lock && lock->try_lock(LockMode::Exclusive)) {
            (void)remove_tree(path);
        }
    }
}

void remove_launch_folder(const std::filesystem::path& folder) {
    (void)remove_tree(folder);
}

std::expected<std::filesystem::path, std::string> own_executable_path() {
    std::vector<char> resolved(PATH_MAX + 1, '\0');
    if (::realpath("/proc/self/exe", resolved.data()) == nullptr) {
        return std::unexpected(os_error_text(last_os_error()));
    }
    return std::filesystem::path(resolved.data());
}

std::expected<void, std::string> link_to(const std::filesystem::path& target,
                                         const std::filesystem::path& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        return std::unexpected(os_error_text(last_os_error()));
    }
    return {};
}

}  // namespace zuvo::platform::launch
