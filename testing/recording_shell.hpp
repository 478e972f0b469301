#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json/parse.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::testing {

struct RecordedAnswer {
    platform::shell::CallbackId callback;
    platform::shell::AnswerKind kind;
    // The answer read back, and its text as the page received it.
    nlohmann::json value;
    std::string text;
};

// The value of a written text as a page reads it; a text that is no JSON reads as that text.
inline nlohmann::json page_value(const json::WrittenJson& written) {
    auto value = json::parse(written.text);
    return value ? std::move(*value) : nlohmann::json("unreadable JSON text: " + written.text);
}

// A page that keeps what it is sent.
class RecordingPage final : public platform::shell::PageConnection {
public:
    void answer(platform::shell::CallbackId callback, std::optional<platform::shell::CallbackId>,
                platform::shell::AnswerKind kind, json::WrittenJson value) override {
        std::lock_guard lock(m_mutex);
        m_answers.push_back({callback, kind, page_value(value), std::move(value.text)});
    }
    void send_channel_event(platform::shell::ChannelId channel, json::WrittenJson event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back({channel, page_value(event)});
    }

    std::vector<RecordedAnswer> answers() const {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }
    std::vector<std::pair<platform::shell::ChannelId, nlohmann::json>> channel_events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedAnswer> m_answers;
    std::vector<std::pair<platform::shell::ChannelId, nlohmann::json>> m_events;
};

// A shell whose windows are whatever the test says; by default each holds one web view of its
// own label.
class RecordingShell final : public platform::shell::WindowShell {
public:
    int run(platform::shell::IpcHandler) override { return 0; }
    // Runs the work at once, or drops it unrun as a loop that has ended does.
    void post_to_main_thread(std::function<void()> work) override {
        if (!main_loop_ended) {
            work();
        }
    }
    std::optional<platform::shell::WindowDescription> find_window(std::string_view label) const override {
        {
            std::lock_guard lock(m_mutex);
            m_lookup_threads.push_back(std::this_thread::get_id());
        }
        if (const auto found = extra_webviews.find(std::string(label)); found != extra_webviews.end()) {
            std::vector<std::string> views{std::string(label)};
            views.insert(views.end(), found->second.begin(), found->second.end());
            return platform::shell::WindowDescription{std::string(label), views};
        }
        return platform::shell::WindowDescription{std::string(label), {std::string(label)}};
    }
    std::expected<void, std::string> focus_window(std::string_view) override { return {}; }
    void run_shell_operation(platform::shell::IpcCall call,
                             std::vector<nlohmann::json> allowed_values) override {
        shell_operation_values = allowed_values;
        call.take_answer().succeed("shell operation");
    }
    void request_exit(platform::shell::LoopEnd, int) override {}

    // The threads that looked a window up; windows belong to the main thread.
    std::vector<std::thread::id> lookup_threads() const {
        std::lock_guard lock(m_mutex);
        return m_lookup_threads;
    }

    std::atomic<bool> main_loop_ended = false;
    std::map<std::string, std::vector<std::string>> extra_webviews;
    std::vector<nlohmann::json> shell_operation_values;

private:
    mutable std::mutex m_mutex;
    mutable std::vector<std::thread::id> m_lookup_threads;
};

inline platform::shell::IpcCall make_call(std::string command, nlohmann::json payload,
                                          std::shared_ptr<platform::shell::PageConnection> page,
                                          std::string webview = "main") {
    platform::shell::IpcCall call;
    call.message.command = std::move(command);
    call.message.callback = 1;
    call.message.payload = std::move(payload);
    call.message.webview_label = webview;
    call.message.window_label = webview;
    call.page = std::move(page);
    return call;
}

}  // namespace zuvo::testing
