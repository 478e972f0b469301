/*
 * Builds one JSON answer about a remote repository by running git steps in a fixed order: list
 * references, create a bare copy, fetch, resolve the head, list its tree, read its log, then read
 * the requested file, the diff and the read-me. Later steps depend on what earlier ones left in
 * the context's folder, so the order matters. A failing step ends the read with its status, except
 * that a failed fetch of a given commit leads to a second fetch. Listings and the diff have
 * invalid UTF-8 replaced, while a blob that is not text is left out instead.
 */
#include "app/relay/project_git/repository_reader.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "app/relay/project_git/git_step.hpp"
#include "core/json/writer.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::relay::project_git {
namespace {

constexpr std::size_t shallow_file_limit = 1'048'576;
constexpr std::array<std::string_view, 4> readme_names = {"readme", "readme.md", "readme.txt", "readme.rst"};

// Holds the same six keys as the full answer, so a caller reads both in the same way.
nlohmann::json empty_answer() {
    return {{"commits", nlohmann::json::array()}, {"diff", nullptr}, {"file", nullptr},
            {"files", nlohmann::json::array()},   {"head", nullptr}, {"readme", nullptr}};
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// A copy whose "shallow" file names the head holds the head without its parents: the commit
// asked for was at the edge of the depth, not a commit shown whole.
bool listed_as_shallow(const GitContext& context, std::string_view head) {
    const auto read = platform::read_small_file_if_present(context.directory / "shallow", shallow_file_limit);
    // Git keeps no "shallow" file when the fetched history is complete, so an absent one means
    // that no commit was cut off.
    if (!read || !*read) {
        return false;
    }
    std::string_view rest = **read;
    while (!rest.empty()) {
        // Both uses of min handle a last line without a newline: find gives npos there, and
        // remove_prefix must not go past the end.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        if (rest.substr(0, end) == head) {
            return true;
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

const TreeEntry* find_readme(const std::vector<TreeEntry>& files) {
    // The whole path is compared, so "README.md" matches but "docs/README.md" does not. With
    // several matches the first in the listing wins, whatever the order of readme_names. The
    // pointer returned points into files and lives no longer than that vector.
    const auto found = std::ranges::find_if(files, [](const TreeEntry& entry) {
        return std::ranges::find(readme_names, text::lowercase_ascii(entry.path)) != readme_names.end();
    });
    return found == files.end() ? nullptr : &*found;
}

nlohmann::json commits_json(const std::vector<CommitSummary>& commits) {
    nlohmann::json list = nlohmann::json::array();
    for (const CommitSummary& commit : commits) {
        list.push_back({{"author", commit.author},
                        {"date", commit.date},
                        {"hash", commit.hash},
                        {"subject", commit.subject}});
    }
    return list;
}

nlohmann::json files_json(const std::vector<TreeEntry>& files) {
    nlohmann::json list = nlohmann::json::array();
    for (const TreeEntry& entry : files) {
        list.push_back({{"hash", entry.object}, {"path", entry.path}, {"size", entry.size}});
    }
    return list;
}

// Fetches the commit asked for, or the head; a server that will not send a commit by its id may
// still hold it among the head's last commits.
platform::Task<std::expected<std::string, int>> fetch_revision(const GitContext& context,
                                                               const std::string& url,
                                                               const ValidGitRead& read) {
    auto fetch = [&](std::string revision) {
        // The "--" keeps the URL and the revision from being read as options. The depth is one
        // more than the 100 commits logged, so in a straight history the hundredth still has its
        // parent in the copy.
        return run_git_step(context, {"fetch", "--no-tags", "--depth=101", "--", url, std::move(revision)});
    };
    auto first_fetch = fetch(read.commit.value_or("HEAD"));
    auto fetched = co_await std::move(first_fetch);
    if (fetched) {
        co_return std::string("FETCH_HEAD");
    }
    // A second fetch makes sense only after failed_status and only for a given commit; without
    // one, the first fetch already asked for HEAD.
    if (!read.commit || fetched.error() != failed_status) {
        co_return std::unexpected(fetched.error());
    }
    auto head_fetch = fetch("HEAD");
    auto head = co_await std::move(head_fetch);
    if (!head) {
        co_return std::unexpected(head.error());
    }
    // Nothing here checks that the head's history holds this id; the caller's rev-parse fails if
    // the copy lacks it.
    co_return *read.commit;
}

}  // namespace

platform::Task<std::expected<std::optional<std::string>, int>> read_git_blob(const GitContext& context,
                                                                             const TreeEntry* entry) {
    // Having no text is a success here, not an error, and becomes a JSON null in the answer. The
    // size comes from the tree listing, and a blob of exactly 1,048,576 bytes is still read.
    if (entry == nullptr || entry->size > largest_shown_blob) {
        co_return std::nullopt;
    }
    auto reading = run_git_step(context, {"cat-file", "blob", entry->object});
    auto blob = co_await std::move(reading);
    if (!blob) {
        co_return std::unexpected(blob.error());
    }
    // NUL is valid UTF-8, so the encoding check alone would let such content through.
    if (blob->find('\0') != std::string::npos || !text::is_valid_utf8(*blob)) {
        co_return std::nullopt;
    }
    co_return std::move(*blob);
}

platform::Task<RepositoryAnswer> read_repository_with_git(const GitContext& context, const std::string& url,
                                                          const ValidGitRead& read) {
    auto listing = run_git_step(context, {"ls-remote", "--symref", "--", url});
    auto remote = co_await std::move(listing);
    if (!remote) {
        co_return std::unexpected(remote.error());
    }
    const std::string references = text::replace_invalid_utf8(*remote);
    // ls-remote prints nothing for a repository without references. There is then no commit or
    // file to find, so asking for one is a 404, while a plain read gets the empty answer without a
    // copy being made.
    if (text::is_blank_text(references)) {
        if (read.commit || read.path) {
            co_return std::unexpected(not_found_status);
        }
        co_return empty_answer();
    }
    // The copy's object format is fixed when it is created and must match the remote's for the
    // fetch to work. A 64-digit commit id settles it; otherwise the ids listed by the remote do.
    const bool sha256 = (read.commit && read.commit->size() == 64) || lists_sha256_ids(references);
    std::vector<std::string> init = {"init", "--bare"};
    if (sha256) {
        init.emplace_back("--object-format=sha256");
    }
    auto creating = run_git_step(context, std::move(init));
    if (auto created = co_await std::move(creating); !created) {
        co_return std::unexpected(created.error());
    }
    auto fetching = fetch_revision(context, url, read);
    auto revision = co_await std::move(fetching);
    if (!revision) {
        co_return std::unexpected(revision.error());
    }
    // The "^{commit}" suffix follows an annotated tag to its commit and makes the step fail for a
    // tree or a blob.
    auto resolving = run_git_step(context, {"rev-parse", "--verify", *revision + "^{commit}"});
    auto resolved = co_await std::move(resolving);
    if (!resolved) {
        co_return std::unexpected(resolved.error());
    }
    const std::string head(text::trim_unicode_white_space(text::replace_invalid_utf8(*resolved)));
    // The ids differ when, for example, the one asked for names a tag object. A commit at the edge
    // of the depth is refused because git would treat it as having no parents and show all its
    // files as added.
    if (read.commit && (head != *read.commit || listed_as_shallow(context, head))) {
        co_return std::unexpected(failed_status);
    }
    auto listing_tree = run_git_step(context, {"ls-tree", "-r", "-l", "-z", head});
    auto tree = co_await std::move(listing_tree);
    if (!tree) {
        co_return std::unexpected(tree.error());
    }
    const std::vector<TreeEntry> files = parse_tree_listing(text::replace_invalid_utf8(*tree));
    if (files.size() > most_repository_files) {
        co_return std::unexpected(failed_status);
    }
    auto logging = run_git_step(context, {"log", "-100", "--format=%H%x00%an%x00%at%x00%s%x00", head, "--"});
    auto log = co_await std::move(logging);
    if (!log) {
        co_return std::unexpected(log.error());
    }
    const std::vector<CommitSummary> commits = parse_commit_log(text::replace_invalid_utf8(*log));
    const TreeEntry* requested = nullptr;
    if (read.path) {
        // The path must match an entry exactly, letter case included. The entry's object id then
        // goes to git in its place.
        const auto found = std::ranges::find(files, *read.path, &TreeEntry::path);
        if (found == files.end()) {
            co_return std::unexpected(not_found_status);
        }
        // This pointer and the read-me's stay valid across the later waits because files is const
        // and lives as long as the coroutine.
        requested = &*found;
    }
    const TreeEntry* readme = find_readme(files);
    nlohmann::json file = nullptr;
    if (requested != nullptr) {
        auto reading = read_git_blob(context, requested);
        auto content = co_await std::move(reading);
        if (!content) {
            co_return std::unexpected(content.error());
        }
        // A file that is too large or not text still gives its path and size, with null as its
        // content; "file" itself is null only when no path was asked for.
        file = {{"content", optional_text(*content)}, {"path", requested->path}, {"size", requested->size}};
    }
    nlohmann::json diff = nullptr;
    if (read.commit) {
        // The two options --no-ext-diff and --no-textconv keep git from starting outside programs
        // to make the diff. The final "--" makes git read head as a revision and not as a path.
        auto showing = run_git_step(context, {"show", "--format=fuller", "--no-ext-diff", "--no-textconv",
                                              "--no-renames", head, "--"});
        auto shown = co_await std::move(showing);
        if (!shown) {
            co_return std::unexpected(shown.error());
        }
        diff = text::replace_invalid_utf8(*shown);
    }
    // readme is null when no name matched, which read_git_blob answers with no text.
    auto reading_readme = read_git_blob(context, readme);
    auto readme_text = co_await std::move(reading_readme);
    if (!readme_text) {
        co_return std::unexpected(readme_text.error());
    }
    nlohmann::json answer = {{"commits", commits_json(commits)},
                             {"diff", std::move(diff)},
                             {"file", std::move(file)},
                             {"files", files_json(files)},
                             {"head", head},
                             {"readme", optional_text(*readme_text)}};
    // The limit applies to the serialized text, since escapes and the file list can make it larger
    // than the contents put into it. Exactly 4,194,304 bytes still pass.
    if (json::dump(answer).size() > largest_answer_bytes) {
        co_return std::unexpected(failed_status);
    }
    co_return answer;
}

}  // namespace zuvo::app::relay::project_git
