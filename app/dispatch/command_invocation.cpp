/*
 * Gives a handler typed access to the one call it holds, reading from the stored payload, headers
 * and window description. The payload accessors first test which kind of payload arrived, so
 * asking for the wrong kind gives a refusal or nothing rather than an exception. Channels found in
 * arguments or headers are bound to the page that made the call.
 */
#include "app/dispatch/command_invocation.hpp"

#include <utility>

#include <algorithm>
#include <variant>

#include "platform/shell/raw_request.hpp"

namespace zuvo::app::dispatch {

json::CommandArguments CommandInvocation::arguments() const {
    if (const auto* payload = std::get_if<nlohmann::json>(&m_call.message.payload)) {
        return json::CommandArguments(m_command, *payload, &m_call.message.repeated_arguments);
    }
    return json::CommandArguments::bytes_payload(m_command);
}

std::expected<platform::shell::EventChannel, std::string> CommandInvocation::channel(
    std::string_view key) const {
    const json::CommandArguments payload = arguments();
    auto reference = payload.required<nlohmann::json>(key);
    if (!reference) {
        return std::unexpected(reference.error());
    }
    const auto id = platform::shell::read_channel_reference(*reference);
    if (!id) {
        return std::unexpected(payload.frame(key, "expected a channel reference"));
    }
    return platform::shell::EventChannel(m_call.page, *id);
}

const platform::shell::RawBody* CommandInvocation::raw_body() const {
    return std::get_if<platform::shell::RawBody>(&m_call.message.payload);
}

std::optional<platform::shell::RawBody> CommandInvocation::take_raw_body() {
    auto* body = std::get_if<platform::shell::RawBody>(&m_call.message.payload);
    if (body == nullptr) {
        return std::nullopt;
    }
    // The payload goes on holding a RawBody, now an empty one, so raw_body() still returns a
    // pointer after the take and not nullptr.
    return std::exchange(*body, {});
}

std::optional<std::string_view> CommandInvocation::header(std::string_view name) const {
    return platform::shell::raw_header(m_call.message.headers, name);
}

std::optional<platform::shell::EventChannel> CommandInvocation::header_channel(std::string_view name) const {
    const auto text = header(name);
    if (!text) {
        return std::nullopt;
    }
    const auto id = platform::shell::parse_channel_header(*text);
    if (!id) {
        return std::nullopt;
    }
    return platform::shell::EventChannel(m_call.page, *id);
}

// Every web view in the window must carry the window's own label: a window `main` that also holds
// `browser-1` is refused, while an empty list of web views passes. A missing description is
// refused as well.
std::expected<CallingWindow, std::string> CommandInvocation::calling_window() const {
    if (!m_calling_window ||
        !std::ranges::all_of(m_calling_window->webview_labels,
                             [this](const std::string& view) { return view == m_calling_window->label; })) {
        return std::unexpected(std::string(not_a_webview_window_text));
    }
    return CallingWindow{m_calling_window->label};
}

}  // namespace zuvo::app::dispatch
