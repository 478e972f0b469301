#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/git_read.hpp"

namespace zuvo::app::relay::project_git {

inline constexpr std::string_view invalid_git_read_text = "Invalid Git read";

// A read that passed its checks: the owner and commit in lower case, the d-tag and path as given.
struct ValidGitRead {
    std::string owner;
    std::string dtag;
    std::optional<std::string> commit;
    std::optional<std::string> path;

    friend bool operator==(const ValidGitRead&, const ValidGitRead&) = default;
};

// The owner is 64 hexadecimal digits, the d-tag a repository name, the commit (when given) 40 or
// 64 hexadecimal digits and the path (when given) a repository path; else `invalid_git_read_text`.
std::expected<ValidGitRead, std::string> validate_git_read(const records::GitRead& read);

// The id the interface names a read by for its cancel.
bool is_git_read_id(std::string_view id);

// The origin's text (ending in "/"), then "git/", the owner, "/", the d-tag and ".git".
std::string project_repository_url(std::string_view origin_text, const ValidGitRead& read);

}  // namespace zuvo::app::relay::project_git
