#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::platform::shell {

// Where the main web view sits in its window, as the screen counts it (physical pixels), and the
// window's scale factor that turns those into logical pixels.
struct MainViewGeometry {
    double scale_factor = 1;
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A child view's place in logical pixels from the top-left corner of the main window's content.
struct ChildViewRectangle {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// What a child view tells its owner, on the main thread. Handlers must not close the view.
struct ChildViewEvents {
    // Asked for every top-level navigation (a link, a redirect, a script, a load of the owner's);
    // false cancels it.
    std::function<bool(std::string_view url)> allows_navigation;
    std::function<void(std::string_view url)> load_started;
    std::function<void(std::string_view url)> load_finished;
    // A load that ended without a page (nothing answered, a refused redirect), with the reason as
    // a sentence for the person.
    std::function<void(std::string_view url, std::string_view reason)> load_failed;
    std::function<void(std::string_view title)> title_changed;
    // A download the view refused.
    std::function<void()> download_refused;
};

// A web view inside the main window showing a website, with no way to the application: no IPC,
// no custom schemes, no injected scripts. It opens no window and starts no download. Dropping it
// closes it. Every method belongs to the main thread and fails with the shell's text.
class ChildWebView {
public:
    virtual ~ChildWebView() = default;

    // Whether the view keeps nothing beyond its life; nothing when the engine cannot say.
    [[nodiscard]] virtual std::optional<bool> private_mode() const = 0;
    // From now on every permission the page asks for is denied.
    virtual std::expected<void, std::string> deny_permission_requests() = 0;

    virtual std::expected<void, std::string> place(ChildViewRectangle rectangle) = 0;
    virtual std::expected<void, std::string> show() = 0;
    virtual std::expected<void, std::string> hide() = 0;
    virtual std::expected<void, std::string> load(std::string_view url) = 0;
    virtual std::expected<void, std::string> go_back() = 0;
    virtual std::expected<void, std::string> go_forward() = 0;
    virtual std::expected<void, std::string> reload() = 0;
    // The address the view shows now, if any.
    [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> current_url() const = 0;
};

// The main window's web view as the parent of child views; main thread only.
class ChildWebViewHost {
public:
    virtual ~ChildWebViewHost() = default;

    [[nodiscard]] virtual std::expected<MainViewGeometry, std::string> main_view_geometry() const = 0;
    // A new view over the main web view: hidden, at 0, 0 and 1 × 1, nothing loaded, keyboard focus
    // on it, in a private web context of its own.
    virtual std::expected<std::unique_ptr<ChildWebView>, std::string> create_hidden_child(
        ChildViewEvents events) = 0;
};

}  // namespace zuvo::platform::shell
