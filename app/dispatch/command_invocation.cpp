#include "app/dispatch/command_invocation.hpp"

#include <algorithm>
#include <variant>

namespace zuvo::app::dispatch {

std::expected<const nlohmann::json*, std::string> CommandInvocation::payload_member(
    std::string_view key) const {
    const auto* payload = std::get_if<nlohmann::json>(&m_call.message.payload);
    if (payload == nullptr) {
        return std::unexpected(invalid_arguments_text(m_command, key, bytes_payload_reason(m_command, key)));
    }
    if (!payload->is_object()) {
        return nullptr;
    }
    const auto member = payload->find(key);
    return member == payload->end() ? nullptr : &*member;
}

std::expected<platform::shell::EventChannel, std::string> CommandInvocation::channel(
    std::string_view key) const {
    auto reference = argument<nlohmann::json>(key);
    if (!reference) {
        return std::unexpected(reference.error());
    }
    const auto id = platform::shell::read_channel_reference(*reference);
    if (!id) {
        return std::unexpected(invalid_arguments_text(m_command, key, "expected a channel reference"));
    }
    return platform::shell::EventChannel(m_call.page, *id);
}

std::expected<CallingWindow, std::string> CommandInvocation::calling_window() const {
    const std::string& label = m_call.message.window_label;
    const auto window = m_shell->find_window(label);
    if (!window || !std::ranges::all_of(window->webview_labels,
                                        [&](const std::string& view) { return view == label; })) {
        return std::unexpected(std::string(not_a_webview_window_text));
    }
    return CallingWindow{label};
}

}  // namespace zuvo::app::dispatch
