#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json/command_arguments.hpp"
#include "core/json/describe.hpp"

namespace zuvo::app::records {

// The channel a terminal belongs to. `threadId` absent or null both mean no thread; the array
// form still gives all five values. Any other key is refused.
struct TerminalContext {
    std::string channel_id;
    std::string channel_name;
    std::optional<std::string> thread_id;
    std::string npub;
    std::string relay_url;

    friend bool operator==(const TerminalContext&, const TerminalContext&) = default;

    static constexpr auto json_description =
        json::record("TerminalContext", json::field("channelId", &TerminalContext::channel_id),
                     json::field("channelName", &TerminalContext::channel_name),
                     json::field("threadId", &TerminalContext::thread_id),
                     json::field("npub", &TerminalContext::npub),
                     json::field("relayUrl", &TerminalContext::relay_url))
            .refuse_unknown_keys();
};

// The `context` argument of `terminal_spawn`.
std::expected<TerminalContext, std::string> read_terminal_context(const json::CommandArguments& arguments);

}  // namespace zuvo::app::records
