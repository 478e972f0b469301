/*
 * Decides by action whether a text must be present, and within which limits, or must be absent.
 * Actions that carry a text return from their own case; the others break out of the switch to one
 * shared check that there is none. Lengths are counted in bytes.
 */
#include "app/huddle_window/huddle_action_text.hpp"

#include <cstddef>

#include "core/failure.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::huddle_window {
namespace {

using records::Action;

constexpr std::string_view link_scheme = "zuvo:";
constexpr std::size_t longest_link = 8192;
constexpr std::size_t longest_device = 4096;
constexpr std::size_t longest_message = 65536;
constexpr std::size_t longest_media_report = 262144;

}  // namespace

std::expected<void, std::string> check_huddle_action_text(Action action,
                                                          const std::optional<std::string>& text) {
    // There is no default case, so compilers that warn about unhandled enumerators point out a new
    // action here.
    switch (action) {
        case Action::OpenLink:
            // The prefix is compared without regard to case, so "ZUVO:x" passes, and so does the
            // bare scheme.
            if (!text || text->size() < link_scheme.size() || text->size() > longest_link ||
                !text::equals_ignoring_ascii_case(std::string_view(*text).substr(0, link_scheme.size()),
                                                  link_scheme)) {
                return failure(invalid_huddle_link_text);
            }
            return {};
        case Action::InputDevice:
        case Action::OutputDevice:
            // An empty device name is accepted; only an absent one is refused.
            if (!text || text->size() > longest_device) {
                return failure(invalid_audio_device_text);
            }
            return {};
        case Action::Send:
        case Action::RetryMessage:
        case Action::DiscardMessage:
            // Unlike a device or a media report, a message of nothing but white space is refused.
            if (!text || text->size() > longest_message || text::is_blank_text(*text)) {
                return failure(invalid_huddle_message_text);
            }
            return {};
        case Action::Media:
            if (!text || text->size() > longest_media_report) {
                return failure(invalid_huddle_media_report_text);
            }
            return {};
        // Refused with or without a text.
        case Action::Closed:
            return failure(native_owned_closure_text);
        case Action::Join:
        case Action::Decline:
        case Action::RefreshAudio:
        case Action::Mute:
        case Action::Leave:
        case Action::Minimize:
        case Action::Thread:
        case Action::Older:
        case Action::Retry:
        case Action::Video:
            break;
    }
    // Presence is what counts: even an empty string is refused here.
    if (text) {
        return failure(unexpected_huddle_message_text);
    }
    return {};
}

}  // namespace zuvo::app::huddle_window
