#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/browser_records.hpp"
#include "core/url/url.hpp"
#include "platform/shell/shell.hpp"

// The embedded browser's sessions: child web views over the main web view, each showing one
// website in private mode. Everything but the host-document generation belongs to the main thread.
namespace zuvo::app::browser {

inline constexpr std::string_view host_reloaded_text = "Browser host document was reloaded";
inline constexpr std::string_view main_webview_unavailable_text = "Zuvo main webview is unavailable";
inline constexpr std::string_view session_closed_text = "Browser session is closed or replaced";
inline constexpr std::string_view no_private_support_text =
    "Zuvo Browser requires a WebView2 runtime with private browsing support";
inline constexpr std::string_view not_private_text =
    "Zuvo Browser could not create a private website session";
inline constexpr std::string_view downloads_refused_text = "Downloads are not supported in Zuvo Browser";

inline constexpr std::size_t most_browser_sessions = 8;

// What `browser_attach` asks for.
struct AttachRequest {
    std::string url;
    records::BrowserBounds bounds;
    std::optional<std::string> storage;
};

class BrowserSessions {
public:
    // `application_address` is the development server's address, which no session may show.
    explicit BrowserSessions(std::optional<url::Url> application_address);
    ~BrowserSessions();
    BrowserSessions(const BrowserSessions&) = delete;
    BrowserSessions& operator=(const BrowserSessions&) = delete;

    // How many documents the main web view has started loading; safe from any thread.
    [[nodiscard]] std::uint64_t generation() const { return m_generation.load(); }

    // The operations of the commands, on the main thread.
    std::expected<std::string, std::string> open_session(std::uint64_t recorded_generation,
                                                         platform::shell::WindowShell& shell,
                                                         const AttachRequest& request);
    void remove(std::string_view id);
    std::expected<void, std::string> navigate(std::string_view id, std::string_view url);
    std::expected<void, std::string> act(std::string_view id, records::BrowserAction action);
    std::expected<records::BrowserStatus, std::string> status(std::string_view id) const;
    std::expected<void, std::string> set_bounds(std::string_view id, const records::BrowserBounds& bounds,
                                                bool visible);

    // The main window's reactions, on the main thread.
    void close_all();
    // The main web view starts loading a document: the generation moves on, then every view goes.
    void close_on_host_reload();
    // A resize or a new scale factor of the main window: every view is hidden until the interface
    // places it again; a view that cannot be hidden keeps the failure as its error.
    void hide_all();

    [[nodiscard]] std::size_t session_count() const { return m_sessions.size(); }

private:
    struct Session;

    Session* find(std::string_view id) const;
    std::expected<std::unique_ptr<Session>, std::string> attach(platform::shell::WindowShell& shell,
                                                                const AttachRequest& request) const;

    std::optional<url::Url> m_application_address;
    std::atomic<std::uint64_t> m_generation{0};
    // Oldest first.
    std::vector<std::unique_ptr<Session>> m_sessions;
};

}  // namespace zuvo::app::browser
