/*
 * Builds the table that says which web view may call which command or shell operation, and finds
 * the grants that apply to a caller. Grants carry label patterns and, for opening addresses, the
 * number of a scope kept in the same table. A lookup tries the denied grants first, then collects
 * the allowed ones that match. An empty result means the call has no grant.
 */
#include "app/context/window_access_table.hpp"

#include <algorithm>
#include <array>

namespace zuvo::app::context {
namespace {

namespace operation = platform::shell::operation;
using platform::shell::huddle_window_label;
using platform::shell::main_window_label;

// These numbers link a grant to its entry in the table's scopes. They must differ, so that each
// window keeps a scope of its own even while both hold the same values.
constexpr std::uint64_t huddle_opener_scope = 1;
constexpr std::uint64_t main_opener_scope = 2;

// Fills in the web view label only; the grant adds no window label.
AccessGrant grant_for(std::string_view webview, std::optional<std::uint64_t> scope = std::nullopt) {
    AccessGrant grant;
    grant.webview_labels.emplace_back(webview);
    grant.scope = scope;
    return grant;
}

std::vector<AccessGrant> application_command_grants(std::string_view command) {
    if (command == "huddle_window_action" || command == "huddle_window_watch") {
        return {grant_for(huddle_window_label)};
    }
    if (command == "huddle_diagnostic" || command == "media_download") {
        return {grant_for(huddle_window_label), grant_for(main_window_label)};
    }
    // A command not named above belongs to the main window alone, so a new command that the huddle
    // window needs must be added to one of the cases.
    return {grant_for(main_window_label)};
}

GrantScope http_urls_scope() {
    GrantScope scope;
    scope.allowed_values = {nlohmann::json{{"url", "https://*"}}, nlohmann::json{{"url", "http://*"}}};
    return scope;
}

// A page of another origin matches no grant, whatever its labels. For a local page one matching
// pattern is enough, from either the web view labels or the window labels.
bool grant_matches(const AccessGrant& grant, const Caller& caller) {
    if (caller.origin != platform::shell::PageOrigin::Local) {
        return false;
    }
    const auto matches = [](std::string_view label) {
        return [label](const std::string& pattern) { return matches_label_pattern(pattern, label); };
    };
    return std::ranges::any_of(grant.webview_labels, matches(caller.webview_label)) ||
           std::ranges::any_of(grant.window_labels, matches(caller.window_label));
}

}  // namespace

// Adds allowed grants and scopes but no denied ones. Commands come from the caller's list, while
// the shell's operations are fixed here.
AccessTable build_window_access_table(std::span<const std::string_view> command_names) {
    AccessTable table;
    for (std::string_view command : command_names) {
        table.allowed.emplace(std::string(command), application_command_grants(command));
    }
    const std::array main_only{operation::application_version,   operation::release_resource,
                               operation::update_check,          operation::update_download,
                               operation::update_install,        operation::window_internal_toggle_maximize,
                               operation::window_minimize,       operation::window_start_dragging,
                               operation::window_toggle_maximize};
    for (std::string_view name : main_only) {
        table.allowed.emplace(std::string(name), std::vector{grant_for(main_window_label)});
    }
    table.allowed.emplace(std::string(operation::window_close),
                          std::vector{grant_for(main_window_label), grant_for(main_window_label)});
    table.allowed.emplace(std::string(operation::open_url),
                          std::vector{grant_for(huddle_window_label, huddle_opener_scope),
                                      grant_for(main_window_label, main_opener_scope)});
    table.scopes.emplace(huddle_opener_scope, http_urls_scope());
    table.scopes.emplace(main_opener_scope, http_urls_scope());
    return table;
}

// The pointers lead into `table`, so it must outlive the result and its grants must stay in place.
std::vector<const AccessGrant*> matching_grants(const AccessTable& table, std::string_view command,
                                                const Caller& caller) {
    std::vector<const AccessGrant*> grants;
    if (const auto denied = table.denied.find(command); denied != table.denied.end()) {
        for (const AccessGrant& grant : denied->second) {
            if (grant_matches(grant, caller)) {
                // One matching denial outweighs every allowed grant; the list is still empty at
                // this point.
                return grants;
            }
        }
    }
    const auto allowed = table.allowed.find(command);
    if (allowed == table.allowed.end()) {
        return grants;
    }
    for (const AccessGrant& grant : allowed->second) {
        if (grant_matches(grant, caller)) {
            grants.push_back(&grant);
        }
    }
    return grants;
}

bool matches_label_pattern(std::string_view pattern, std::string_view label) {
    // Iterative glob with one backtrack point: enough for `*` and `?`.
    std::size_t pattern_at = 0;
    std::size_t label_at = 0;
    std::optional<std::size_t> star;
    std::size_t star_label = 0;
    while (label_at < label.size()) {
        if (pattern_at < pattern.size() &&
            (pattern[pattern_at] == '?' || pattern[pattern_at] == label[label_at])) {
            ++pattern_at;
            ++label_at;
        } else if (pattern_at < pattern.size() && pattern[pattern_at] == '*') {
            star = pattern_at++;
            star_label = label_at;
        } else if (star) {
            // Lets the last star take one more character and tries the rest of the pattern again.
            // With "a*c" and "abcc", the star first takes "b", the pattern ends one character
            // early, and the star then takes "bc" so that the final "c" fits.
            pattern_at = *star + 1;
            label_at = ++star_label;
        } else {
            return false;
        }
    }
    // Stars left over can stand for nothing, so "main*" accepts "main"; any other character left
    // over means no match.
    while (pattern_at < pattern.size() && pattern[pattern_at] == '*') {
        ++pattern_at;
    }
    return pattern_at == pattern.size();
}

}  // namespace zuvo::app::context
