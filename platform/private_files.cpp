#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error.hpp"
#include "platform/random_bytes.hpp"

namespace zuvo::platform {

namespace {

// Each draw of six characters is free with near certainty; this bounds a folder gone wrong.
constexpr int most_name_draws = 100;

}  // namespace

std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return {};
    }
    const auto parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        if (auto above = create_private_folders(parent); !above) {
            return above;
        }
    }
    const auto created = create_private_folder(path);
    // Another process may have made it meanwhile.
    if (!created &&
        !(created.error() == std::errc::file_exists && std::filesystem::is_directory(path, error))) {
        return created;
    }
    return {};
}

std::expected<std::filesystem::path, std::error_code> create_folder_with_random_name(
    const std::filesystem::path& parent, std::string_view prefix, std::size_t random_characters) {
    for (int draw = 0; draw < most_name_draws; ++draw) {
        auto characters = random_letters_and_digits(random_characters);
        if (!characters) {
            return std::unexpected(characters.error());
        }
        auto path = parent / (std::string(prefix) + *characters);
        const auto created = create_private_folder(path);
        if (created) {
            return path;
        }
        if (created.error() != std::errc::file_exists) {
            return std::unexpected(created.error());
        }
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<FileDescriptor, std::error_code> create_private_file(const std::filesystem::path& path) {
    int descriptor = -1;
    do {
        descriptor =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return std::unexpected(last_os_error());
    }
    return FileDescriptor(descriptor);
}

std::expected<void, std::error_code> write_all(const FileDescriptor& file, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<std::size_t, std::error_code> read_some(const FileDescriptor& file,
                                                      std::span<std::byte> buffer) {
    while (true) {
        const auto read = ::read(file.get(), buffer.data(), buffer.size());
        if (read >= 0) {
            return static_cast<std::size_t>(read);
        }
        if (errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
}

void remove_tree_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace zuvo::platform
