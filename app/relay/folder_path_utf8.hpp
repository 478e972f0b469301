#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::app::relay {

inline constexpr std::string_view folder_name_not_utf8_error =
    "This folder name cannot be represented as UTF-8. Choose another folder.";

// A folder as the person sees it: "~" for the home folder itself, "~/" and the rest joined by
// '/' for a folder inside it, the full path otherwise. A path that is not UTF-8 is refused.
std::expected<std::string, std::string> folder_path_utf8(const std::filesystem::path& folder,
                                                         const std::optional<std::filesystem::path>& home);

}  // namespace zuvo::app::relay
