#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// How the folder commands show a folder to the person and read one they typed.
namespace zuvo::app::relay {

inline constexpr std::string_view folder_name_not_utf8_text =
    "This folder name cannot be represented as UTF-8. Choose another folder.";

// "~" for the home folder, "~/" and the rest for a folder below it, otherwise the full path.
std::expected<std::string, std::string> folder_path_utf8(const std::filesystem::path& folder,
                                                         const std::optional<std::filesystem::path>& home);

// "~" alone, and "~/" or "~\" and a rest, relative to the home folder; anything else unchanged.
std::string expand_home(std::string_view typed, const std::optional<std::filesystem::path>& home);

// The home folder, when one can be resolved.
std::optional<std::filesystem::path> current_home_folder();

}  // namespace zuvo::app::relay
