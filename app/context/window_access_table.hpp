#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"

namespace zuvo::app::context {

// Which pages a grant holds for. Every grant of this application is for its own pages.
enum class GrantOrigin { Local };

struct AccessGrant {
    GrantOrigin origin = GrantOrigin::Local;
    // Glob patterns matched against the label of the window holding the calling web view, and
    // against the web view's own label.
    std::vector<std::string> window_labels;
    std::vector<std::string> webview_labels;
    std::optional<std::uint64_t> scope;
};

struct GrantScope {
    std::vector<nlohmann::json> allowed_values;
    std::vector<nlohmann::json> denied_values;
};

using GrantsByCommand = std::map<std::string, std::vector<AccessGrant>, std::less<>>;

// Which web view may call which command, consulted for every call before any handler.
struct AccessTable {
    bool app_commands_checked = true;
    GrantsByCommand allowed;
    GrantsByCommand denied;
    std::map<std::uint64_t, GrantScope> scopes;
    std::map<std::string, GrantScope, std::less<>> shared_scopes;
};

AccessTable build_window_access_table(std::span<const std::string_view> command_names);

// The caller's side of a call, as the access check sees it.
struct Caller {
    std::string_view webview_label;
    std::string_view window_label;
    platform::shell::PageOrigin origin;
};

// The grants that let the caller call the command, in table order; none means refused.
std::vector<const AccessGrant*> matching_grants(const AccessTable& table, std::string_view command,
                                                const Caller& caller);

// Glob match over the whole text: `*` matches any run, `?` any one character.
bool matches_label_pattern(std::string_view pattern, std::string_view label);

}  // namespace zuvo::app::context
