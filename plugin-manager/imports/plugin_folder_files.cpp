/*
 * Reads files by name from one open plugin folder and turns failures into messages for the user.
 * open_plugin_folder yields the descriptor, and PluginFolderFiles keeps only a reference to it, so
 * the descriptor must outlive the reader. Lookups go through that descriptor by entry name, while
 * the joined path serves only the messages. The text and optional readers both end in
 * read_plugin_file, which holds the checks on kind and size.
 */
#include "plugin-manager/imports/plugin_folder_files.hpp"

#include <algorithm>

#include "core/expected_macros.hpp"
#include "platform/no_follow.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/lib/registry_store.hpp"
#include "plugin-manager/lib/utf8_error_text.hpp"

namespace zuvo::plugin_manager {

std::string plugin_read_error_text(const std::filesystem::path& path, std::error_code error) {
    if (error == std::errc::no_such_file_or_directory) {
        return std::string(missing_file_prefix) + path.string();
    }
    return "Could not read " + path.string() + ": " + io_error_text(error);
}

std::expected<platform::FileDescriptor, std::error_code> open_plugin_folder(
    const platform::FileDescriptor& root, const std::filesystem::path& relative) {
    return platform::open_beneath(root, relative, platform::OpenPurpose::ReadFolder);
}

std::expected<std::string, std::string> PluginFolderFiles::read_plugin_file(std::string_view name,
                                                                            std::size_t limit) const {
    const auto path = path_of(name);
    const std::string entry(name);
    // The kind is looked up by name before the open, so a link or a folder gets its own message
    // rather than whatever error opening it would give.
    auto facts = platform::entry_facts_at(m_folder, entry);
    if (!facts) {
        return std::unexpected(plugin_read_error_text(path, facts.error()));
    }
    if (facts->kind != platform::PathKind::File) {
        return std::unexpected(std::string(not_regular_or_link_text));
    }
    auto file = platform::open_beneath(m_folder, entry, platform::OpenPurpose::ReadFile);
    if (!file) {
        return std::unexpected(plugin_read_error_text(path, file.error()));
    }
    // The entry may have been swapped between the look and the open.
    auto opened = platform::file_facts(*file);
    if (!opened) {
        return std::unexpected(plugin_read_error_text(path, opened.error()));
    }
    // This asks the open descriptor, not the name, so the answer holds for the very file read
    // below, even if the name is replaced again.
    if (opened->kind != platform::PathKind::File) {
        return std::unexpected(std::string(not_regular_text));
    }
    auto bytes = platform::read_to_end(*file, limit);
    if (!bytes) {
        // Split off so that the user sees the limit as the reason: "icon.png" in folder "demo"
        // gives "demo/icon.png exceeds its size limit".
        if (bytes.error() == std::errc::file_too_large) {
            return std::unexpected(path.string() + std::string(exceeds_size_limit_suffix));
        }
        return std::unexpected(plugin_read_error_text(path, bytes.error()));
    }
    return std::move(*bytes);
}

std::expected<std::string, std::string> PluginFolderFiles::read_plugin_text_file(
    std::string_view name) const {
    ZUVO_ASSIGN_OR_RETURN(auto bytes, read_plugin_file(name, plugin_file_size_limit));
    return utf8_text(std::move(bytes));
}

std::expected<std::optional<std::string>, std::string> PluginFolderFiles::read_optional_plugin_file(
    std::string_view name, std::size_t limit, const std::vector<platform::FolderEntry>& listing) const {
    // Only the exact name counts, so a "readme.md" is never taken for a "README.md".
    if (std::none_of(listing.begin(), listing.end(),
                     [&](const platform::FolderEntry& entry) { return entry.name == name; })) {
        return std::nullopt;
    }
    // The listing may be older than the folder's present state. Looking again turns a file deleted
    // since into nothing instead of a "Missing file" error. A link counts as present, so it goes
    // on to read_plugin_file and is refused there, not skipped.
    ZUVO_ASSIGN_OR_RETURN(const bool present, plugin_file_exists(name));
    if (!present) {
        return std::nullopt;
    }
    ZUVO_ASSIGN_OR_RETURN(auto bytes, read_plugin_file(name, limit));
    return std::optional(std::move(bytes));
}

std::expected<std::vector<platform::FolderEntry>, std::string> PluginFolderFiles::list(
    std::size_t most_entries) const {
    // The default limit stops one short of the largest size, because the extra entry that may be
    // returned would otherwise make the count wrap to 0.
    auto entries = platform::list_open_folder(m_folder, most_entries);
    if (!entries) {
        return std::unexpected(io_error_text(entries.error()));
    }
    return std::move(*entries);
}

std::expected<bool, std::string> PluginFolderFiles::plugin_file_exists(std::string_view name) const {
    auto facts = platform::entry_facts_at(m_folder, std::string(name));
    if (!facts) {
        // Only a missing entry means false. Other errors are passed on, since a signature file
        // that could not be looked at must not make a signed folder seem unsigned.
        if (facts.error() == std::errc::no_such_file_or_directory) {
            return false;
        }
        return std::unexpected(io_error_text(facts.error()));
    }
    return true;
}

}  // namespace zuvo::plugin_manager
