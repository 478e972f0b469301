#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"

namespace zuvo::app::deep_links {

inline constexpr std::size_t most_pending_deep_links = 32;
inline constexpr std::string_view deep_links_main_window_only_text = "Deep links belong to the main window";
inline constexpr std::string_view deep_link_state_unavailable_text = "Deep link state unavailable";
inline constexpr std::string_view not_a_deep_link_scheme_text = "Not a zuvo deep-link scheme";
inline constexpr std::string_view deep_link_focus_failure_prefix = "Could not focus Zuvo for a deep link: ";

// The links that reached this copy and wait for the main window's interface to collect them,
// oldest first, and the channel told when one arrives. A holder that fails inside the lock
// leaves the state unusable rather than half changed.
class DeepLinks {
public:
    // Appends a link, dropping the oldest beyond the limit, and tells the watcher the new count.
    std::expected<void, std::string> push(std::string link);
    std::expected<std::vector<std::string>, std::string> take();
    // Replaces the watcher; links already waiting are not announced to it.
    std::expected<void, std::string> watch(platform::shell::EventChannel channel);

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    std::deque<std::string> m_pending;
    std::optional<platform::shell::EventChannel> m_watcher;
};

// The scheme of a link: the text before its first ":", or nothing when it has none.
std::optional<std::string_view> deep_link_scheme_of(std::string_view link);

// Takes one link in: only links of the product's scheme are kept; a refused one is reported on
// `diagnostics`. Then asks the main thread to bring the main window to the front.
void deep_links_push(platform::shell::WindowShell& shell, DeepLinks& links, std::string link,
                     std::ostream& diagnostics);

// Posts the task that brings the main window to the front, when there is one.
void focus_main_for_deep_link(platform::shell::WindowShell& shell, std::ostream& diagnostics);

}  // namespace zuvo::app::deep_links
