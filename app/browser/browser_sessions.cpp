/*
 * Keeps the child web views placed over the main one, each owned by a Session in a list ordered
 * from oldest to newest. open_session has attach build and start a session completely and lists it
 * after that, so a failed attach drops its view and leaves the list alone. Later calls find the
 * session by id and act on its view, while the view's events write to a status record that
 * status() copies out. The list has no lock, so these calls belong on the main thread. A
 * generation counter tells attaches begun before a page reload from current ones.
 */
#include "app/browser/browser_sessions.hpp"

#include <algorithm>
#include <utility>

#include "app/browser/browser_rules.hpp"
#include "core/expected_macros.hpp"
#include "platform/random_bytes.hpp"

namespace zuvo::app::browser {
namespace {

using platform::shell::ChildWebView;
using platform::shell::ChildWebViewHost;

std::expected<std::string, std::string> new_session_id() {
    auto id = platform::random_uuid_version4();
    if (!id) {
        return std::unexpected(id.error().message());
    }
    return std::move(*id);
}

std::expected<ChildWebViewHost*, std::string> main_view_host(platform::shell::WindowShell& shell) {
    ChildWebViewHost* host = shell.main_web_view_host();
    if (host == nullptr) {
        return std::unexpected(std::string(main_webview_unavailable_text));
    }
    return host;
}

// Private mode is proven before anything is loaded, and every permission request is denied.
std::expected<void, std::string> make_private(ChildWebView& view) {
    const std::optional<bool> private_mode = view.private_mode();
    if (!private_mode) {
        return std::unexpected(std::string(no_private_support_text));
    }
    if (!*private_mode) {
        return std::unexpected(std::string(not_private_text));
    }
    return view.deny_permission_requests();
}

std::expected<void, std::string> apply_bounds(ChildWebView& view, const ChildWebViewHost& host,
                                              const records::BrowserBounds& bounds) {
    // Dividing by the scale gives logical pixels. The bounds count from the main view's corner, so
    // that view's own offset is added when the child is placed. At scale 2, a width of 2000 and a
    // left of 100 give 1000 available and an offset of 50, so x 300 with width 800 is placed at
    // 350 with width 700.
    ZUVO_ASSIGN_OR_RETURN(const auto geometry, host.main_view_geometry());
    const double scale = geometry.scale_factor;
    ZUVO_ASSIGN_OR_RETURN(const auto placement,
                          check_browser_bounds(bounds, geometry.width / scale, geometry.height / scale));
    return view.place({placement.x + static_cast<double>(geometry.left) / scale,
                       placement.y + static_cast<double>(geometry.top) / scale, placement.width,
                       placement.height});
}

// The handlers hold a share of the status and a copy of the address, not the session, so what they
// use stays valid even while the session is being destroyed.
platform::shell::ChildViewEvents session_view_events(const std::shared_ptr<records::BrowserStatus>& status,
                                                     const std::optional<url::Url>& application_address) {
    platform::shell::ChildViewEvents events;
    events.allows_navigation = [application_address](std::string_view url) {
        return validate_browser_url(url, application_address).has_value();
    };
    events.load_started = [status](std::string_view url) {
        status->url = std::string(url);
        status->loading = true;
    };
    events.load_finished = [status](std::string_view url) {
        status->url = std::string(url);
        status->loading = false;
    };
    // The reason outlasts later load events, because neither start nor finish clears it; navigate
    // and act do.
    events.load_failed = [status](std::string_view url, std::string_view reason) {
        status->url = std::string(url);
        status->loading = false;
        status->error = std::string(reason);
    };
    events.title_changed = [status](std::string_view title) { status->title = std::string(title); };
    events.download_refused = [status] { status->error = std::string(downloads_refused_text); };
    return events;
}

}  // namespace

struct BrowserSessions::Session {
    std::string id;
    platform::shell::WindowShell* shell = nullptr;
    std::optional<url::Url> application_address;
    // Shared with the view's event handlers, which touch nothing else.
    std::shared_ptr<records::BrowserStatus> status;
    // Declared last and so destroyed first, while the status and the address still exist.
    std::unique_ptr<ChildWebView> view;

    std::expected<void, std::string> navigate(std::string_view text) {
        ZUVO_ASSIGN_OR_RETURN(const auto address, validate_browser_url(text, application_address));
        // The view loads the serialised form, not the text given. The status changes after load
        // succeeds, so a refused load does not overwrite the recorded url or error here.
        const std::string serialised = address.href();
        ZUVO_RETURN_IF_ERROR(view->load(serialised));
        status->url = serialised;
        status->loading = true;
        status->error.reset();
        return {};
    }

    std::expected<void, std::string> place(const records::BrowserBounds& bounds, bool visible) {
        // Hiding comes first, so the view is not shown while it moves and stays hidden if the new
        // bounds are refused. When visible is false the bounds are not checked at all.
        ZUVO_RETURN_IF_ERROR(view->hide());
        if (!visible) {
            return {};
        }
        ZUVO_ASSIGN_OR_RETURN(ChildWebViewHost * host, main_view_host(*shell));
        ZUVO_RETURN_IF_ERROR(apply_bounds(*view, *host, bounds));
        return view->show();
    }
};

BrowserSessions::BrowserSessions(std::optional<url::Url> application_address)
    : m_application_address(std::move(application_address)) {}

BrowserSessions::~BrowserSessions() = default;

// An early return at any step destroys the session and the view it may already have. The view is
// created hidden and not shown here; set_bounds with visible true shows it.
std::expected<std::unique_ptr<BrowserSessions::Session>, std::string> BrowserSessions::attach(
    platform::shell::WindowShell& shell, const AttachRequest& request) const {
    auto session = std::make_unique<Session>();
    session->shell = &shell;
    session->application_address = m_application_address;
    // These tests come before the view exists, so bad input leaves nothing to undo. navigate
    // validates the address again to get the form it loads.
    ZUVO_RETURN_IF_ERROR(validate_browser_url(request.url, session->application_address));
    ZUVO_RETURN_IF_ERROR(check_static_browser_bounds(request.bounds));
    if (request.storage) {
        ZUVO_RETURN_IF_ERROR(check_browser_storage_name(*request.storage));
    }
    ZUVO_ASSIGN_OR_RETURN(ChildWebViewHost * host, main_view_host(shell));
    session->status = std::make_shared<records::BrowserStatus>();
    ZUVO_ASSIGN_OR_RETURN(session->view, host->create_hidden_child(
                                             session_view_events(session->status, m_application_address)));
    ZUVO_RETURN_IF_ERROR(make_private(*session->view));
    ZUVO_ASSIGN_OR_RETURN(session->id, new_session_id());
    ZUVO_RETURN_IF_ERROR(apply_bounds(*session->view, *host, request.bounds));
    ZUVO_RETURN_IF_ERROR(session->navigate(request.url));
    return session;
}

std::expected<std::string, std::string> BrowserSessions::open_session(std::uint64_t recorded_generation,
                                                                      platform::shell::WindowShell& shell,
                                                                      const AttachRequest& request) {
    if (recorded_generation != generation()) {
        return std::unexpected(std::string(host_reloaded_text));
    }
    ZUVO_ASSIGN_OR_RETURN(auto session, attach(shell, request));
    std::string id = session->id;
    m_sessions.push_back(std::move(session));
    // The new session is last, so sessions are evicted from the front: one over the limit takes
    // out the single oldest. They close at the end of this block, after the list has been
    // shortened.
    if (m_sessions.size() > most_browser_sessions) {
        // Taken out first, so that a view closing finds the registry whole.
        std::vector<std::unique_ptr<Session>> evicted(
            std::make_move_iterator(m_sessions.begin()),
            std::make_move_iterator(m_sessions.end() - static_cast<std::ptrdiff_t>(most_browser_sessions)));
        m_sessions.erase(m_sessions.begin(),
                         m_sessions.end() - static_cast<std::ptrdiff_t>(most_browser_sessions));
    }
    return id;
}

// Null for an unknown id. The pointer stays good while its session is listed, even if the list
// grows, because sessions live on the heap.
BrowserSessions::Session* BrowserSessions::find(std::string_view id) const {
    const auto found =
        std::ranges::find_if(m_sessions, [id](const auto& session) { return session->id == id; });
    return found == m_sessions.end() ? nullptr : found->get();
}

// Matches move to a local list, so their views close when it goes out of scope, after erase_if has
// finished with the registry. An unknown id changes nothing.
void BrowserSessions::remove(std::string_view id) {
    std::vector<std::unique_ptr<Session>> removed;
    std::erase_if(m_sessions, [id, &removed](std::unique_ptr<Session>& session) {
        if (session->id != id) {
            return false;
        }
        removed.push_back(std::move(session));
        return true;
    });
}

namespace {

// The entry of the id, or "closed or replaced" without doing anything else.
template <typename Entry, typename Body>
auto with_browser_session(Entry* session, Body body) -> decltype(body(*session)) {
    if (session == nullptr) {
        return std::unexpected(std::string(session_closed_text));
    }
    return body(*session);
}

}  // namespace

std::expected<void, std::string> BrowserSessions::navigate(std::string_view id, std::string_view url) {
    return with_browser_session(find(id), [url](Session& session) { return session.navigate(url); });
}

std::expected<void, std::string> BrowserSessions::act(std::string_view id, records::BrowserAction action) {
    return with_browser_session(find(id), [action](Session& session) {
        // The old error is dropped even if the action then fails; that failure goes to the caller
        // and is not stored here.
        session.status->error.reset();
        switch (action) {
            case records::BrowserAction::Back:
                return session.view->go_back();
            case records::BrowserAction::Forward:
                return session.view->go_forward();
            case records::BrowserAction::Reload:
                break;
        }
        return session.view->reload();
    });
}

std::expected<records::BrowserStatus, std::string> BrowserSessions::status(std::string_view id) const {
    return with_browser_session(find(id),
                                [](Session& session) -> std::expected<records::BrowserStatus, std::string> {
                                    // Works on a copy: the view's current url replaces the
                                    // recorded one in the answer, and the shared record keeps its
                                    // own. Without a current url the recorded one stands.
                                    records::BrowserStatus status = *session.status;
                                    ZUVO_ASSIGN_OR_RETURN(auto shown, session.view->current_url());
                                    if (shown) {
                                        status.url = std::move(*shown);
                                    }
                                    return status;
                                });
}

std::expected<void, std::string> BrowserSessions::set_bounds(std::string_view id,
                                                             const records::BrowserBounds& bounds,
                                                             bool visible) {
    return with_browser_session(
        find(id), [&bounds, visible](Session& session) { return session.place(bounds, visible); });
}

void BrowserSessions::close_all() {
    // Emptied first, oldest closed first, so that no closing view meets a half-changed registry.
    std::vector<std::unique_ptr<Session>> closing = std::move(m_sessions);
    // A moved-from vector has no guaranteed contents in general, so it is emptied explicitly.
    m_sessions.clear();
    // Reset one by one, because the vector's destructor promises no order.
    for (auto& session : closing) {
        session.reset();
    }
}

void BrowserSessions::close_on_host_reload() {
    // Raised before closing, so that an attach queued under the old page is refused when its turn
    // comes.
    m_generation.fetch_add(1);
    close_all();
}

void BrowserSessions::hide_all() {
    // A view that fails to hide does not stop the rest; its error is kept for the session's next
    // status.
    for (const auto& session : m_sessions) {
        if (auto hidden = session->view->hide(); !hidden) {
            session->status->error = std::move(hidden.error());
        }
    }
}

}  // namespace zuvo::app::browser
