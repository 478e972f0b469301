#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::app::small_commands {

inline constexpr std::size_t longest_repositories_path = 8192;
inline constexpr std::string_view invalid_repositories_folder_text = "Choose a valid repositories folder.";
inline constexpr std::string_view repositories_folder_not_absolute_text =
    "Choose an absolute folder path or a path under ~/.";
inline constexpr std::string_view repositories_folder_unavailable_text =
    "The repositories folder is unavailable. Choose an existing folder.";
inline constexpr std::string_view repositories_folder_not_accessible_text =
    "Choose a folder you can access, not a file.";

// Checks a typed folder for the project repositories and answers it as the person sees
// folders: the existing, listable folder it names after links are resolved, inside the home
// folder as "~" or "~/" and the rest. Blocks on the file system.
std::expected<std::string, std::string> validate_repositories_folder(
    std::string_view typed, const std::optional<std::filesystem::path>& home);

}  // namespace zuvo::app::small_commands
