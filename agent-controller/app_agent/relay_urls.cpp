/*
 * Derives the web addresses an agent uses from the relay stored in its membership, and keeps media
 * access within that community. Endpoint and media URLs are built on the https origin of the
 * relay. A media reference is reduced to a bare file name, checked, and put back under the agent's
 * own origin, and the verification of fetched bytes starts from that same canonical form.
 */
#include "agent-controller/app_agent/relay_urls.hpp"

#include <algorithm>

#include "core/text/hex.hpp"
#include "core/text/unicode_properties.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::agent_controller::app_agent {
namespace {

constexpr std::string_view secure_scheme = "wss://";
constexpr std::string_view media_path = "/media/";
constexpr std::string_view thumbnail_ending = ".thumb.jpg";

// Joins without adding a separator: the path brings its leading slash, and the relay is expected
// to end without one.
std::string with_path(const records::AppAgent& agent, std::string_view path) {
    std::string url = community_https_origin(agent);
    url += path;
    return url;
}

bool is_extension(std::string_view text) {
    return !text.empty() && text.size() <= 8 && std::ranges::all_of(text, [](char character) {
        return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9');
    });
}

bool is_media_file_name(std::string_view name) {
    const std::string_view digest = name.substr(0, std::min<std::size_t>(name.size(), 64));
    if (!text::is_lower_hex(digest, 64)) {
        return false;
    }
    // substr throws when its start lies past the end, so the digest check above has to turn down
    // names shorter than 64 characters first.
    const std::string_view rest = name.substr(64);
    // The thumbnail ending needs its own case, because "thumb.jpg" has nine characters and a dot
    // and would fail is_extension.
    if (rest.empty() || rest == thumbnail_ending) {
        return true;
    }
    return rest.front() == '.' && is_extension(rest.substr(1));
}

}  // namespace

std::string community_https_origin(const records::AppAgent& agent) {
    std::string origin = agent.relay;
    if (const std::size_t at = origin.find(secure_scheme); at != std::string::npos) {
        origin.replace(at, secure_scheme.size(), "https://");
    }
    return origin;
}

std::string agent_server_name(const records::AppAgent& agent) {
    std::string_view name = agent.relay;
    // Strips repeated schemes too, unlike community_https_origin, which replaces one.
    while (name.starts_with(secure_scheme)) {
        name.remove_prefix(secure_scheme.size());
    }
    return std::string(name);
}

std::string agent_events_url(const records::AppAgent& agent) {
    return with_path(agent, "/events");
}

std::string agent_upload_url(const records::AppAgent& agent) {
    return with_path(agent, "/upload");
}

std::string agent_profile_search_url(const records::AppAgent& agent) {
    return with_path(agent, "/profiles/search");
}

std::string agent_query_url(const records::AppAgent& agent) {
    return with_path(agent, "/query");
}

std::expected<std::string, std::string> check_agent_media_url(const records::AppAgent& agent,
                                                              std::string_view url) {
    std::string canonical = with_path(agent, media_path);
    std::string_view rest = text::trim_unicode_white_space(url);
    if (rest.starts_with(canonical)) {
        rest.remove_prefix(canonical.size());
    }
    // A URL of another origin keeps its scheme and slashes here, so it fails as a file name. The
    // same goes for queries and subfolders.
    if (!is_media_file_name(rest)) {
        return std::unexpected(std::string(foreign_media_text));
    }
    canonical += rest;
    return canonical;
}

std::expected<void, std::string> verify_agent_media(const records::AppAgent& agent, std::string_view url,
                                                    std::string_view digest) {
    const auto canonical = check_agent_media_url(agent, url);
    if (!canonical) {
        return std::unexpected(canonical.error());
    }
    if (canonical->ends_with(thumbnail_ending)) {
        return {};
    }
    // The canonical URL ends in "/media/" and a name without slashes, so the last slash is found
    // and 64 digest characters follow it.
    const std::string_view file_name = std::string_view(*canonical).substr(canonical->rfind('/') + 1);
    if (digest.size() != 64 || digest != file_name.substr(0, 64)) {
        return std::unexpected(std::string(media_mismatch_text));
    }
    return {};
}

}  // namespace zuvo::agent_controller::app_agent
