#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/relay/project_git/git_context.hpp"
#include "app/relay/project_git/git_read_request.hpp"
#include "app/relay/project_git/repository_listing.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::relay::project_git {

inline constexpr std::size_t most_repository_files = 20'000;
inline constexpr std::uint64_t largest_shown_blob = 1'048'576;
inline constexpr std::size_t largest_answer_bytes = 4'194'304;
inline constexpr int not_found_status = 404;

// The answer of one read: {"commits","diff","file","files","head","readme"}, or a status.
using RepositoryAnswer = std::expected<nlohmann::json, int>;

// Copies what the read needs of the remote into the context's empty folder (a shallow bare
// fetch, at most 101 commits deep) and answers the head, its last 100 commits, its files, its
// read-me and, when asked, one file and the head's diff. The requested path and commit are only
// ever compared with git's output.
platform::Task<RepositoryAnswer> read_repository_with_git(const GitContext& context, const std::string& url,
                                                          const ValidGitRead& read);

// The blob as text: none without an entry, for one over 1 MiB (git does not run), or for content
// that holds a NUL or is not UTF-8.
platform::Task<std::expected<std::optional<std::string>, int>> read_git_blob(const GitContext& context,
                                                                             const TreeEntry* entry);

}  // namespace zuvo::app::relay::project_git
