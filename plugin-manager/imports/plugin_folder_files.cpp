#include "plugin-manager/imports/plugin_folder_files.hpp"

#include <algorithm>

#include "core/expected_macros.hpp"
#include "platform/folder_listing.hpp"
#include "platform/no_follow.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/lib/registry_store.hpp"
#include "plugin-manager/lib/utf8_error_text.hpp"

namespace zuvo::plugin_manager {
namespace {

std::string size_limit_text(const std::filesystem::path& path) {
    return path.string() + std::string(exceeds_size_limit_suffix);
}

}  // namespace

std::string plugin_read_error_text(const std::filesystem::path& path, std::error_code error) {
    if (error == std::errc::no_such_file_or_directory) {
        return std::string(missing_file_prefix) + path.string();
    }
    return "Could not read " + path.string() + ": " + io_error_text(error);
}

std::expected<std::string, std::string> read_plugin_file(const platform::FileDescriptor& root,
                                                         const std::filesystem::path& path,
                                                         std::size_t limit) {
    auto kind = platform::path_kind_beneath(root, path);
    if (!kind) {
        return std::unexpected(plugin_read_error_text(path, kind.error()));
    }
    if (*kind == platform::PathKind::Missing) {
        return std::unexpected(
            plugin_read_error_text(path, std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    if (*kind != platform::PathKind::File) {
        return std::unexpected(std::string(not_regular_or_link_text));
    }
    auto file = platform::open_beneath(root, path, platform::OpenPurpose::ReadFile);
    if (!file) {
        return std::unexpected(plugin_read_error_text(path, file.error()));
    }
    // The entry may have been swapped between the look and the open.
    auto facts = platform::file_facts(*file);
    if (!facts) {
        return std::unexpected(plugin_read_error_text(path, facts.error()));
    }
    if (facts->kind != platform::PathKind::File) {
        return std::unexpected(std::string(not_regular_text));
    }
    auto bytes = platform::read_to_end(*file, limit);
    if (!bytes) {
        if (bytes.error() == std::errc::file_too_large) {
            return std::unexpected(size_limit_text(path));
        }
        return std::unexpected(plugin_read_error_text(path, bytes.error()));
    }
    return std::move(*bytes);
}

std::expected<std::string, std::string> read_plugin_text_file(const platform::FileDescriptor& root,
                                                              const std::filesystem::path& path) {
    ZUVO_ASSIGN_OR_RETURN(auto bytes, read_plugin_file(root, path, plugin_file_size_limit));
    return utf8_text(std::move(bytes));
}

std::expected<std::vector<platform::FolderEntry>, std::string> list_plugin_folder(
    const platform::FileDescriptor& root, const std::filesystem::path& folder) {
    auto entries = [&]() -> std::expected<std::vector<platform::FolderEntry>, std::error_code> {
        if (folder.empty()) {
            return platform::list_open_folder(root);
        }
        auto opened = platform::open_beneath(root, folder, platform::OpenPurpose::ReadFolder);
        if (!opened) {
            return std::unexpected(opened.error());
        }
        return platform::list_open_folder(*opened);
    }();
    if (!entries) {
        return std::unexpected(io_error_text(entries.error()));
    }
    return std::move(*entries);
}

std::expected<std::optional<std::string>, std::string> read_listed_optional_plugin_file(
    const platform::FileDescriptor& root, const std::filesystem::path& path, std::size_t limit,
    const std::vector<platform::FolderEntry>& listing) {
    const auto name = path.filename().string();
    if (name.empty()) {
        return std::unexpected(std::string(missing_asset_filename_text));
    }
    // Only the exact name counts, so a "readme.md" is never taken for a "README.md".
    if (std::none_of(listing.begin(), listing.end(),
                     [&](const platform::FolderEntry& entry) { return entry.name == name; })) {
        return std::nullopt;
    }
    auto kind = platform::path_kind_beneath(root, path);
    if (!kind) {
        return std::unexpected(io_error_text(kind.error()));
    }
    if (*kind == platform::PathKind::Missing) {
        return std::nullopt;
    }
    ZUVO_ASSIGN_OR_RETURN(auto bytes, read_plugin_file(root, path, limit));
    return std::optional(std::move(bytes));
}

std::expected<bool, std::string> plugin_file_exists(const platform::FileDescriptor& root,
                                                    const std::filesystem::path& path) {
    auto kind = platform::path_kind_beneath(root, path);
    if (!kind) {
        return std::unexpected(io_error_text(kind.error()));
    }
    return *kind != platform::PathKind::Missing;
}

}  // namespace zuvo::plugin_manager
