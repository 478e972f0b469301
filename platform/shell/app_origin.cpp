/*
 * Reduces URLs to their origins and matches them against patterns, working on the text alone.
 * origin_of_url lowercases what it returns, which suits the exact comparison in
 * is_app_local_origin. url_matches_pattern stands apart: it compares the whole URL as given, and
 * case counts.
 */
#include "platform/shell/app_origin.hpp"

#include <algorithm>
#include <cctype>

namespace zuvo::platform::shell {
namespace {

std::string lowercase(std::string_view text) {
    std::string lowered(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return lowered;
}

}  // namespace

std::string origin_of_url(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || url.substr(colon + 1, 2) != "//") {
        return {};
    }
    const std::string_view scheme = url.substr(0, colon);
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Credentials in front of the host are no part of the origin.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    if (authority.empty()) {
        return {};
    }
    return lowercase(scheme) + "://" + lowercase(authority);
}

bool is_app_local_origin(std::string_view origin) {
    return origin == "local://localhost";
}

bool url_matches_pattern(std::string_view url, std::string_view pattern) {
    // Iterative glob match with backtracking to the last star.
    std::size_t text = 0;
    std::size_t glob = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (text < url.size()) {
        if (glob < pattern.size() && pattern[glob] == '*') {
            star = glob++;
            resume = text;
        } else if (glob < pattern.size() && pattern[glob] == url[text]) {
            ++glob;
            ++text;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes in one more character and matching restarts behind
            // it. With "*ab" and "aab", 'b' fails against the second 'a', so the star takes the
            // first 'a' and "ab" then matches.
            glob = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    // The URL is used up, so only stars, which may stand for nothing, can remain in the pattern.
    while (glob < pattern.size() && pattern[glob] == '*') {
        ++glob;
    }
    return glob == pattern.size();
}

}  // namespace zuvo::platform::shell
