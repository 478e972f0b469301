#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zuvo::plugin_manager {

inline constexpr std::string_view repository_url_too_long_text = "Repository URL is too long";
inline constexpr std::string_view repository_url_form_text = "Enter an HTTPS or SSH repository URL";
inline constexpr std::string_view repository_url_parts_text =
    "Use an HTTPS or SSH repository URL without a password, query or fragment";
inline constexpr std::string_view repository_url_tree_text =
    "Use the GitHub repository URL, not a tree/file URL. Enter the branch or tag separately, then select a "
    "plugin "
    "folder.";
inline constexpr std::size_t repository_url_limit = 2'048;

// The repository address in its full URL form: HTTPS or SSH only, and nothing in it that git could
// take for an option. The owner/name and scp-like short forms are expanded first.
std::expected<std::string, std::string> check_repository_url(std::string_view text);

}  // namespace zuvo::plugin_manager
