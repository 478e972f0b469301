/*
 * Checks names by length, dots and an ASCII character set, with the repository check reduced to
 * the d-tag check.
 */
#include "app/relay/projects/repository_name.hpp"

#include <algorithm>

namespace zuvo::app::relay::projects {

bool check_repository_name(std::string_view text) {
    // Only one suffix is dropped: "a.git.git" is judged as "a.git", and ".git" alone becomes empty
    // and is refused.
    if (text.ends_with(".git")) {
        text.remove_suffix(4);
    }
    return check_project_dtag(text);
}

bool check_project_dtag(std::string_view text) {
    if (text.empty() || text.size() > 64 || text.starts_with('.') ||
        text.find("..") != std::string_view::npos) {
        return false;
    }
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

}  // namespace zuvo::app::relay::projects
