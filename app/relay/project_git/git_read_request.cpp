/*
 * Turns a caller's read into one with checked fields in a single spelling, and builds the
 * repository's URL from it. `project_repository_url` joins the fields unescaped and checks
 * nothing, so it relies on `validate_git_read` having run.
 */
#include "app/relay/project_git/git_read_request.hpp"

#include <algorithm>

#include "app/relay/project_git/git_read_path.hpp"
#include "app/relay/projects/repository_name.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/transfer_id.hpp"

namespace zuvo::app::relay::project_git {
namespace {

// True for an empty text, so callers check the length as well.
bool is_hex_of_either_case(std::string_view text) {
    return std::ranges::all_of(text, [](char character) {
        return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
               (character >= 'A' && character <= 'F');
    });
}

}  // namespace

std::expected<ValidGitRead, std::string> validate_git_read(const records::GitRead& read) {
    // One text serves every refusal, so the caller does not learn which field failed.
    const auto refused = std::unexpected(std::string(invalid_git_read_text));
    if (read.owner.size() != 64 || !is_hex_of_either_case(read.owner)) {
        return refused;
    }
    if (!projects::check_project_dtag(read.dtag)) {
        return refused;
    }
    // The lengths are those of SHA-1 and SHA-256 object ids in full; a shortened id is refused.
    if (read.commit &&
        ((read.commit->size() != 40 && read.commit->size() != 64) || !is_hex_of_either_case(*read.commit))) {
        return refused;
    }
    if (read.path && !is_git_read_path(*read.path)) {
        return refused;
    }
    // With the case folded, two spellings of one owner give the same URL and compare equal.
    ValidGitRead valid{
        .owner = text::lowercase_ascii(read.owner), .dtag = read.dtag, .commit = {}, .path = read.path};
    if (read.commit) {
        valid.commit = text::lowercase_ascii(*read.commit);
    }
    return valid;
}

bool is_git_read_id(std::string_view id) {
    return text::is_transfer_id(id);
}

std::string project_repository_url(std::string_view origin_text, const ValidGitRead& read) {
    std::string url(origin_text);
    url += "git/";
    url += read.owner;
    url += '/';
    url += read.dtag;
    url += ".git";
    return url;
}

}  // namespace zuvo::app::relay::project_git
