#include "platform/launch/launch_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/environment.hpp"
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

FileDescriptor open_folder(const std::filesystem::path& folder) {
    return FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether the folder holds the launcher's link and nothing else.
bool holds_only_the_link(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error || entries == std::filesystem::directory_iterator()) {
        return false;
    }
    const auto& only = *entries;
    if (only.path().filename() != link_name || !only.is_symlink(error)) {
        return false;
    }
    entries.increment(error);
    return !error && entries == std::filesystem::directory_iterator();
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
        LaunchFolder folder{path, open_folder(path)};
        if (!folder.lock.is_open() || ::flock(folder.lock.get(), LOCK_EX | LOCK_NB) != 0) {
            const auto error = last_os_error();
            (void)remove_tree(folder.path);
            return std::unexpected(os_error_text(error) + " at path " + quoted_path(folder.path.string()));
        }
        return folder;
    }
    return std::unexpected("too many temporary files exist at path " + quoted_path(parent.string()));
}
void remove_abandoned_launch_folders() {
    std::error_code error;
    std::filesystem::directory_iterator entries(temporary_folder(), error);
    for (const auto end = std::filesystem::directory_iterator(); !error && entries != end;
         entries.increment(error)) {
        const auto& path = entries->path();
        const std::string name = path.filename().string();
        struct stat facts {};
        if (!name.starts_with(folder_prefix) ||
            name.size() != folder_prefix.size() + folder_random_characters ||
            ::lstat(path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) || !holds_only_the_link(path)) {
            continue;
        }
        const FileDescriptor lock = open_folder(path);
        if (lock.is_open() && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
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
