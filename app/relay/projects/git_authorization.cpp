/*
 * Decides whether a URL names a repository on the community relay and builds the unsigned event
 * that authorises git to read it. The check gives back the parsed URL, whose text the caller then
 * puts into the template. Nothing here signs or sends.
 */
#include "app/relay/projects/git_authorization.hpp"

#include <utility>
#include <vector>

#include "app/relay/client/relay_authorization.hpp"
#include "app/relay/client/relay_origin.hpp"
#include "app/relay/client/tags/tag_value_forms.hpp"
#include "app/relay/projects/repository_name.hpp"

namespace zuvo::app::relay::projects {
namespace {

// Splits "/git/k/p" into "git", "k" and "p". A trailing slash adds an empty last segment, and a
// path without a leading slash gives none. The views point into the caller's text, which must
// outlive them.
std::vector<std::string_view> path_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    if (!path.starts_with('/')) {
        return segments;
    }
    path.remove_prefix(1);
    while (true) {
        const std::size_t slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) {
            return segments;
        }
        path.remove_prefix(slash + 1);
    }
}

}  // namespace

std::expected<url::Url, std::string> check_repository_in_community(std::string_view origin,
                                                                   std::string_view repository) {
    auto community = parse_relay_origin(origin);
    if (!community) {
        return std::unexpected(std::move(community.error()));
    }
    auto url = url::Url::parse(repository);
    if (!url) {
        return std::unexpected(std::string(not_community_repository_error));
    }
    // Kept in a named string because the segments are views into it.
    const std::string path = url->pathname();
    const std::vector<std::string_view> segments = path_segments(path);
    // Comparing href with the input refuses text the parser had to rewrite, such as an upper-case
    // scheme. The segment count is tested before the segments are indexed.
    const bool sound = url->href() == repository && url->origin() == community->origin() &&
                       url->username().empty() && url->password().empty() && !url->query() &&
                       !url->fragment() && segments.size() == 3 && segments[0] == "git" &&
                       is_lowercase_hex_key(segments[1]) && check_repository_name(segments[2]);
    if (!sound) {
        return std::unexpected(std::string(not_community_repository_error));
    }
    return std::move(*url);
}

crypto::EventTemplate git_authorization_template(std::string repository_url, std::uint64_t created_at) {
    return {.created_at = created_at,
            .kind = request_authorization_kind,
            .tags = {{"u", std::move(repository_url)}, {"method", "GET"}},
            .content = ""};
}

}  // namespace zuvo::app::relay::projects
