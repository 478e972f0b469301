#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zuvo::plugin_manager {

inline constexpr std::string_view repository_files_limit_text =
    "Repository exceeds 20,000 files; use a smaller repository";
inline constexpr std::string_view repository_names_utf8_text = "Repository filenames must be UTF-8";
inline constexpr std::string_view invalid_git_tree_text = "Invalid Git tree";
inline constexpr std::size_t repository_record_limit = 20'000;

// The files of one commit as `ls-tree -rz --full-tree` lists them: regular files by path with
// their object names, and the paths that are symbolic links. Both ordered by their bytes.
struct RepositoryTree {
    std::map<std::string, std::string> blobs;
    std::set<std::string> links;
};

std::expected<RepositoryTree, std::string> parse_repository_tree(std::string_view listing);

// The folder prefix (with its trailing "/", empty at the top) of a path whose file name is one
// that marks a plugin folder, else nothing.
std::optional<std::string> plugin_folder_of_marker(std::string_view path);

}  // namespace zuvo::plugin_manager
