/*
 * Sorts a NUL-separated Git tree listing into regular files and symbolic links, and finds the
 * folder that a marker file belongs to. Each record is cut at its first tab into a description and
 * a path, and the description is cut at its spaces into mode, type and object. The pieces are
 * views into the listing until the tree stores its own copies.
 */
#include "plugin-manager/imports/repository_tree.hpp"

#include "core/text/utf8.hpp"

namespace zuvo::plugin_manager {
namespace {

struct TreeRecord {
    std::string_view mode;
    std::string_view type;
    std::string_view object;
    std::string_view path;
};

// "100644 blob abc" is cut at 6, 11 and its end, 15. A description with fewer pieces leaves the
// rest empty, and text after a third space is dropped.
TreeRecord split_record(std::string_view description, std::string_view path) {
    TreeRecord record{{}, {}, {}, path};
    std::string_view* pieces[] = {&record.mode, &record.type, &record.object};
    std::size_t start = 0;
    for (auto* piece : pieces) {
        if (start > description.size()) {
            break;
        }
        // Without the clamp, a failed find plus one would wrap to 0 and the next piece would start
        // again at the front.
        const auto space = std::min(description.find(' ', start), description.size());
        *piece = description.substr(start, space - start);
        start = space + 1;
    }
    return record;
}

}  // namespace

std::expected<RepositoryTree, std::string> parse_repository_tree(std::string_view listing) {
    RepositoryTree tree;
    std::size_t records = 0;
    std::size_t start = 0;
    while (start < listing.size()) {
        const auto end = std::min(listing.find('\0', start), listing.size());
        const auto text = listing.substr(start, end - start);
        start = end + 1;
        if (text.empty()) {
            continue;
        }
        // Counted before any filtering, so links and skipped kinds use up the limit too. Record
        // 20,000 passes and the next one fails.
        if (++records > repository_record_limit) {
            return std::unexpected(std::string(repository_files_limit_text));
        }
        if (!text::is_valid_utf8(text)) {
            return std::unexpected(std::string(repository_names_utf8_text));
        }
        // Only the first tab separates, so a tab inside a file name stays part of the path.
        const auto tab = text.find('\t');
        if (tab == std::string_view::npos) {
            return std::unexpected(std::string(invalid_git_tree_text));
        }
        const auto record = split_record(text.substr(0, tab), text.substr(tab + 1));
        if (record.mode.size() != 6) {
            continue;
        }
        if (record.mode == "120000") {
            tree.links.emplace(record.path);
        } else if (record.type == "blob" && (record.mode == "100644" || record.mode == "100755")) {
            tree.blobs.insert_or_assign(std::string(record.path), std::string(record.object));
        }
    }
    return tree;
}

std::optional<std::string> plugin_folder_of_marker(std::string_view path) {
    for (const std::string_view marker : {"manifest.json", "plugin.artifact.json", "plugin.signature.json"}) {
        if (path == marker) {
            return std::string();
        }
        // "tools/demo/manifest.json" gives "tools/demo/", while "demo/my-manifest.json" fails on
        // the "-" before the marker. The size test comes first because the index would otherwise
        // wrap below zero.
        if (path.size() > marker.size() && path.ends_with(marker) &&
            path[path.size() - marker.size() - 1] == '/') {
            return std::string(path.substr(0, path.size() - marker.size()));
        }
    }
    return std::nullopt;
}

}  // namespace zuvo::plugin_manager
