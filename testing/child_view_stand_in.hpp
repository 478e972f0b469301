/*
 * Replaces the shell's child web views with objects that accept each request and display nothing.
 * Only shows, hides and destruction leave a trace, in a log that the host creates and shares with
 * the child. Because both own the log, a test can still read it after the view is gone.
 */
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/child_web_view.hpp"

namespace zuvo::testing {

// What happened to one stand-in child view; it outlives the view.
struct ChildViewLog {
    // Counts calls and not changes of state, so two shows in a row add 2.
    int hides = 0;
    int shows = 0;
    bool closed = false;
};

// A private child view that shows nothing and logs what it is asked to do.
class StandInChildView final : public platform::shell::ChildWebView {
public:
    // The log must not be null, since the view writes to it without a check.
    explicit StandInChildView(std::shared_ptr<ChildViewLog> log) : m_log(std::move(log)) {}
    ~StandInChildView() override { m_log->closed = true; }
    StandInChildView(const StandInChildView&) = delete;
    StandInChildView& operator=(const StandInChildView&) = delete;

    std::optional<bool> private_mode() const override { return true; }
    std::expected<void, std::string> deny_permission_requests() override { return {}; }
    // The rectangle is dropped, so the log cannot tell where a view was placed.
    std::expected<void, std::string> place(platform::shell::ChildViewRectangle) override { return {}; }
    std::expected<void, std::string> show() override {
        ++m_log->shows;
        return {};
    }
    std::expected<void, std::string> hide() override {
        ++m_log->hides;
        return {};
    }
    std::expected<void, std::string> load(std::string_view) override { return {}; }
    std::expected<void, std::string> go_back() override { return {}; }
    std::expected<void, std::string> go_forward() override { return {}; }
    std::expected<void, std::string> reload() override { return {}; }
    // Succeeds with no address, even after a load, rather than reporting an error.
    std::expected<std::optional<std::string>, std::string> current_url() const override {
        return std::nullopt;
    }

private:
    std::shared_ptr<ChildViewLog> m_log;
};

// A main web view of 1200 × 800 at scale 1 whose children are stand-ins, their logs oldest first.
class StandInChildViewHost final : public platform::shell::ChildWebViewHost {
public:
    std::expected<platform::shell::MainViewGeometry, std::string> main_view_geometry() const override {
        return platform::shell::MainViewGeometry{1, 0, 0, 1200, 800};
    }
    std::expected<std::unique_ptr<platform::shell::ChildWebView>, std::string> create_hidden_child(
        platform::shell::ChildViewEvents) override {
        logs.push_back(std::make_shared<ChildViewLog>());
        return std::make_unique<StandInChildView>(logs.back());
    }

    // Entries stay after their views close: with three children made and the first destroyed,
    // there are still three logs and only the first is marked closed.
    std::vector<std::shared_ptr<ChildViewLog>> logs;
};

}  // namespace zuvo::testing
