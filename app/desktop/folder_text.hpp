#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// How the folder commands show a folder to the person and read one they typed.
namespace zuvo::app::desktop {

inline constexpr std::string_view folder_name_not_utf8_text =
    "This folder name cannot be represented as UTF-8. Choose another folder.";

// "~" for the home folder, "~/" and the rest for a folder below it, otherwise the full path.
std::expected<std::string, std::string> folder_path_utf8(const std::filesystem::path& folder,
                                                         const std::optional<std::filesystem::path>& home);

// "~" alone, and "~/" or "~\" and a rest, relative to the home folder; anything else unchanged.
std::string expand_home(std::string_view typed, const std::optional<std::filesystem::path>& home);

inline constexpr std::string_view no_home_directory_text = "No home directory";
inline constexpr std::string_view directory_not_absolute_text = "The process directory must be absolute";

// Reads an environment variable; absent when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// "~" alone, or "~/" or "~\" and a rest, below the home folder of the environment (USERPROFILE,
// else HOME; "No home directory" without either); anything else unchanged. The result must be
// absolute: "The process directory must be absolute".
std::expected<std::filesystem::path, std::string> expand_tilde_from_environment(
    std::string_view text, const EnvironmentLookup& environment);

// The home folder, when one can be resolved.
std::optional<std::filesystem::path> current_home_folder();

}  // namespace zuvo::app::desktop
