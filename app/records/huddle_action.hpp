#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json/command_arguments.hpp"
#include "core/json/describe.hpp"

// What the person did in the huddle window, and the message that hands it to the main window's
// page. Which actions carry a text, and how long it may be, is the huddle window command's rule.
namespace zuvo::app::records {

// The position is the action's index; the names are its only outside form.
enum class Action : std::uint8_t {
    OpenLink,
    Join,
    Decline,
    RefreshAudio,
    InputDevice,
    OutputDevice,
    Mute,
    Leave,
    Minimize,
    Thread,
    Send,
    Older,
    Retry,
    RetryMessage,
    DiscardMessage,
    Video,
    Media,
    Closed,
};

// Read from the name (case matters) or from {"name":null}; written as the name.
constexpr auto json_description(json::Type<Action>) {
    return json::enumeration<Action>({
                                         {Action::OpenLink, "openLink"},
                                         {Action::Join, "join"},
                                         {Action::Decline, "decline"},
                                         {Action::RefreshAudio, "refreshAudio"},
                                         {Action::InputDevice, "inputDevice"},
                                         {Action::OutputDevice, "outputDevice"},
                                         {Action::Mute, "mute"},
                                         {Action::Leave, "leave"},
                                         {Action::Minimize, "minimize"},
                                         {Action::Thread, "thread"},
                                         {Action::Send, "send"},
                                         {Action::Older, "older"},
                                         {Action::Retry, "retry"},
                                         {Action::RetryMessage, "retryMessage"},
                                         {Action::DiscardMessage, "discardMessage"},
                                         {Action::Video, "video"},
                                         {Action::Media, "media"},
                                         {Action::Closed, "closed"},
                                     })
        .with_unit_expected("unit variant");
}

// Sent on the `actions` channel of `huddle_window_open`.
struct HuddleActionMessage {
    std::string id;
    Action action = Action::OpenLink;
    std::optional<std::string> text;

    friend bool operator==(const HuddleActionMessage&, const HuddleActionMessage&) = default;

    static constexpr auto json_description = json::record(
        "HuddleActionMessage", json::field("id", &HuddleActionMessage::id),
        json::field("action", &HuddleActionMessage::action), json::field("text", &HuddleActionMessage::text));
};

// `id`, `action`, `text` in that order, an absent text as null.
std::string encode_huddle_action_message(const HuddleActionMessage& message);

// The `action` argument of `huddle_window_action`.
std::expected<Action, std::string> read_huddle_action(const json::CommandArguments& arguments);

}  // namespace zuvo::app::records
