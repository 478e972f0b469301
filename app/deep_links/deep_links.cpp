/*
 * Keeps a bounded queue of links between their arrival and the page's collecting them.
 * `deep_links_push` checks the scheme, queues the link, which notifies the watcher, and then posts
 * the focus request to the main thread. One mutex guards queue, watcher and the poisoned flag;
 * once that flag is set, push, take and watch all fail.
 */
#include "app/deep_links/deep_links.hpp"

#include <exception>
#include <utility>

#include "app/context/application_context.hpp"

namespace zuvo::app::deep_links {

std::expected<void, std::string> DeepLinks::push(std::string link) {
    std::lock_guard lock(m_mutex);
    if (m_poisoned) {
        return std::unexpected(std::string(deep_link_state_unavailable_text));
    }
    try {
        // Room is made before appending, so the count sent never passes the limit: with 32
        // waiting, one goes, one comes, and the page is told 32.
        if (m_pending.size() >= most_pending_deep_links) {
            m_pending.pop_front();
        }
        m_pending.push_back(std::move(link));
        if (m_watcher) {
            try {
                // Sent while the lock is held, so counts leave in queue order; sending must not
                // call back into this object on the same thread.
                m_watcher->send({{"pending", m_pending.size()}});
            } catch (const std::exception&) {
                // A page that cannot be told stays registered; it collects the links later.
            }
        }
    } catch (const std::exception&) {
        m_poisoned = true;
        return std::unexpected(std::string(deep_link_state_unavailable_text));
    }
    return {};
}

std::expected<std::vector<std::string>, std::string> DeepLinks::take() {
    std::lock_guard lock(m_mutex);
    if (m_poisoned) {
        return std::unexpected(std::string(deep_link_state_unavailable_text));
    }
    std::vector<std::string> links(std::make_move_iterator(m_pending.begin()),
                                   std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    return links;
}

std::expected<void, std::string> DeepLinks::watch(platform::shell::EventChannel channel) {
    std::lock_guard lock(m_mutex);
    if (m_poisoned) {
        return std::unexpected(std::string(deep_link_state_unavailable_text));
    }
    m_watcher = std::move(channel);
    return {};
}

std::optional<std::string_view> deep_link_scheme_of(std::string_view link) {
    const auto colon = link.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    // The result views into the caller's text and must not outlive it. "zuvo:" gives "zuvo", and
    // ":x" gives an empty scheme, not nothing.
    return link.substr(0, colon);
}

void deep_links_push(platform::shell::WindowShell& shell, DeepLinks& links, std::string link,
                     std::ostream& diagnostics) {
    const std::optional<std::string_view> scheme = deep_link_scheme_of(link);
    std::expected<void, std::string> pushed;
    if (!scheme || *scheme != context::deep_link_scheme) {
        pushed = std::unexpected(std::string(not_a_deep_link_scheme_text));
    } else {
        // Passed as a copy because `scheme` still points into `link` and is printed if the push
        // fails.
        pushed = links.push(link);
    }
    if (!pushed) {
        diagnostics << "Ignored an OS link with scheme " << scheme.value_or("") << ": " << pushed.error()
                    << "\n";
        return;
    }
    focus_main_for_deep_link(shell, diagnostics);
}

// The window is looked up inside the task, since it may have gone by the time the main thread gets
// there. Both references must stay valid until the task has run.
void focus_main_for_deep_link(platform::shell::WindowShell& shell, std::ostream& diagnostics) {
    shell.post_to_main_thread([&shell, &diagnostics] {
        if (!shell.find_window(platform::shell::main_window_label)) {
            return;
        }
        if (auto focused = shell.focus_window(platform::shell::main_window_label); !focused) {
            diagnostics << deep_link_focus_failure_prefix << focused.error() << "\n";
        }
    });
}

}  // namespace zuvo::app::deep_links
