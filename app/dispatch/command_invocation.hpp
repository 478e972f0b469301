#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/dispatch/argument_texts.hpp"
#include "app/dispatch/command_runtime.hpp"
#include "app/dispatch/managed_states.hpp"
#include "core/json/command_arguments.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::dispatch {

// The window whose page made a call.
struct CallingWindow {
    std::string label;
};

// One call on its way through a command: its arguments by their camelCase keys, the managed
// states, the calling window and the application. Handlers obtain what they need in their
// argument order and stop at the first failure, whose text is the answer.
class CommandInvocation {
public:
    // `calling_window` is the shell's description of the calling window, taken on the main
    // thread when the call arrived, so that asynchronous commands need not ask the shell.
    CommandInvocation(std::string_view command, platform::shell::IpcCall call,
                      std::optional<platform::shell::WindowDescription> calling_window,
                      std::shared_ptr<const ManagedStates> states, platform::shell::WindowShell& shell,
                      CommandRuntime runtime)
        : m_command(command),
          m_call(std::move(call)),
          m_calling_window(std::move(calling_window)),
          m_states(std::move(states)),
          m_shell(&shell),
          m_runtime(std::move(runtime)) {}

    [[nodiscard]] std::string_view command() const { return m_command; }

    template <typename State>
    std::expected<std::shared_ptr<State>, std::string> state(std::string_view key) const {
        std::shared_ptr<State> found = m_states->find<State>();
        if (found == nullptr) {
            return std::unexpected(state_not_managed_text(key, m_command));
        }
        return found;
    }

    // The payload's arguments by their camelCase keys; every refusal is already framed.
    [[nodiscard]] json::CommandArguments arguments() const;

    // A required argument: a missing member, or a value (null included) of another type, fails.
    template <typename Value>
    std::expected<Value, std::string> argument(std::string_view key) const {
        return arguments().required<Value>(key);
    }

    // An optional argument: a missing member and null both mean absent.
    template <typename Value>
    std::expected<std::optional<Value>, std::string> optional_argument(std::string_view key) const {
        return arguments().optional<Value>(key);
    }

    // An event channel handed over as an argument.
    std::expected<platform::shell::EventChannel, std::string> channel(std::string_view key) const;

    // The bytes of a call that sent a raw body; nullptr for a JSON payload.
    [[nodiscard]] const platform::shell::RawBody* raw_body() const;
    // The raw body moved out, for a command that keeps the bytes (up to 10 MiB) beyond its
    // checks; nothing for a JSON payload. The call's body is empty afterwards.
    [[nodiscard]] std::optional<platform::shell::RawBody> take_raw_body();
    // A request header, its name matched in any letter case; a value with bytes other than
    // visible ASCII reads as absent.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
    // An event channel named in a header by "__CHANNEL__:" and its number, on the calling web
    // view; absent when the header is missing or names none.
    [[nodiscard]] std::optional<platform::shell::EventChannel> header_channel(std::string_view name) const;

    std::expected<CallingWindow, std::string> calling_window() const;

    // The application handle: the window shell that holds the windows.
    [[nodiscard]] platform::shell::WindowShell& shell() const { return *m_shell; }
    [[nodiscard]] const CommandRuntime& runtime() const { return m_runtime; }
    [[nodiscard]] const platform::shell::IpcCall& call() const { return m_call; }

private:
    std::string_view m_command;
    platform::shell::IpcCall m_call;
    std::optional<platform::shell::WindowDescription> m_calling_window;
    std::shared_ptr<const ManagedStates> m_states;
    platform::shell::WindowShell* m_shell;
    CommandRuntime m_runtime;
};

}  // namespace zuvo::app::dispatch
