/*
 * Turns what a user typed as a repository address into a full, normalised URL or a message saying
 * why it is refused. The text is trimmed, measured, expanded from a short form and parsed, and
 * only then are its parts judged. The checks need the expanded form as well as the parsed one,
 * because parsing can hide characters that were typed.
 */
#include "plugin-manager/imports/repository_url.hpp"

#include <algorithm>

#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "core/url/percent_encoding.hpp"
#include "core/url/url.hpp"
#include "plugin-manager/lib/bundled_hosts.hpp"

namespace zuvo::plugin_manager {
namespace {

// user@host:path, where the "@" is inside the part before the ":" and neither begins nor ends it.
bool is_scp_like(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || text.find("://") != std::string_view::npos) {
        return false;
    }
    const auto before = text.substr(0, colon);
    const auto at = before.find('@');
    return before.find('/') == std::string_view::npos && at != std::string_view::npos && at != 0 &&
           at != before.size() - 1;
}

std::string expand_short_form(std::string_view text) {
    if (is_scp_like(text)) {
        const auto colon = text.find(':');
        return "ssh://" + std::string(text.substr(0, colon)) + "/" + std::string(text.substr(colon + 1));
    }
    const auto github_prefix = std::string(github_host_name) + "/";
    // Tested before the owner/name rule, since the GitHub host followed by a single name also has
    // one slash and would get the host twice.
    if (text.starts_with(github_prefix)) {
        return "https://" + std::string(text);
    }
    if (text.find(':') == std::string_view::npos && std::count(text.begin(), text.end(), '/') == 1) {
        return "https://" + github_prefix + std::string(text);
    }
    return std::string(text);
}

bool has_space_or_control(std::string_view text) {
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        // Walks code points, not bytes: the second byte of "À" is 0x80, which a byte test would
        // take for a control character.
        const auto point = text::next_code_point(at, end);
        if (point.value < 0x20 || (point.value >= 0x7F && point.value <= 0x9F) ||
            text::is_white_space(point.value)) {
            return true;
        }
        at += point.length;
    }
    return false;
}

std::string_view without_outer_slashes(std::string_view path) {
    const auto first = path.find_first_not_of('/');
    if (first == std::string_view::npos) {
        return {};
    }
    // For "/owner/name/" the first kept index is 1 and the last 10, so ten characters remain:
    // "owner/name". Slashes inside are kept.
    return path.substr(first, path.find_last_not_of('/') - first + 1);
}

bool is_host_name_byte(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_';
}

// An ssh host stays percent-encoded in the parsed URL but reaches ssh decoded, so it is judged
// decoded: "%2DoProxyCommand=..." would otherwise pass as a host and reach ssh as an option.
bool is_refused_host(const url::Host& host, std::string_view hostname) {
    if (host.kind != url::HostKind::Opaque) {
        return hostname.empty() || hostname.starts_with('-');
    }
    const auto decoded = url::percent_decode(hostname);
    // The whole decoded name is held to letters, digits, "-", "." and "_", so an encoded space or
    // slash is refused along with a leading dash.
    return decoded.empty() || decoded.starts_with('-') || !std::ranges::all_of(decoded, is_host_name_byte);
}

bool has_refused_parts(const url::Url& parsed, std::string_view expanded) {
    const auto& scheme = parsed.scheme();
    // The host record is tested before it is dereferenced, so this order must stay. A user name is
    // allowed for ssh only, and a password for neither scheme. Spaces and controls are sought in
    // the expanded text because a URL parser may strip or encode them.
    return (scheme != "https" && scheme != "ssh") || !parsed.host_record() ||
           is_refused_host(*parsed.host_record(), parsed.hostname()) || parsed.username().starts_with('-') ||
           !parsed.password().empty() || (scheme == "https" && !parsed.username().empty()) ||
           parsed.query() || parsed.fragment() || without_outer_slashes(parsed.pathname()).empty() ||
           has_space_or_control(expanded);
}

}  // namespace

std::expected<std::string, std::string> check_repository_url(std::string_view text) {
    const auto trimmed = text::trim_unicode_white_space(text);
    // Measured after trimming but before expansion, so the scheme and host added to a short form
    // do not count.
    if (trimmed.size() > repository_url_limit) {
        return std::unexpected(std::string(repository_url_too_long_text));
    }
    const auto expanded = expand_short_form(trimmed);
    auto parsed = url::Url::parse(expanded);
    if (!parsed) {
        return std::unexpected(std::string(repository_url_form_text));
    }
    if (has_refused_parts(*parsed, expanded)) {
        return std::unexpected(std::string(repository_url_parts_text));
    }
    if (parsed->hostname() == github_host_name) {
        // Kept in a local because `path` is only a view into it.
        const auto pathname = parsed->pathname();
        const auto path = without_outer_slashes(pathname);
        // One inner slash means exactly owner and name. "owner/name/tree/main" has three and is
        // refused.
        if (std::count(path.begin(), path.end(), '/') != 1) {
            return std::unexpected(std::string(repository_url_tree_text));
        }
    }
    return parsed->href();
}

}  // namespace zuvo::plugin_manager
