/*
 * Checks which text may accompany a huddle action, through one table of action, text and expected
 * refusal. The rows sit on both sides of the limits and keep a missing text apart from an empty
 * one, since some actions accept the one and refuse the other.
 */
#include <gtest/gtest.h>

#include "app/huddle_window/huddle_action_text.hpp"

namespace zuvo::app::huddle_window::action_text {
namespace {

using records::Action;

TEST(HuddleActionText, EachActionCarriesATextOnlyWithinItsRule) {
    struct Case {
        Action action;
        std::optional<std::string> text;
        std::string_view refusal;  // empty: accepted
    };
    // Lengths count the whole text: "zuvo:" is 5 bytes, so 5 + 8187 = 8192 passes and 8193 is
    // refused. The scheme matches in either case but needs its colon. An empty device text is
    // accepted while a missing one is not; for Mute it is the reverse. A message needs something
    // besides white space, and U+3000 counts as white space. Closed is refused with or without a
    // text.
    const std::vector<Case> cases = {
        {Action::OpenLink, "zuvo://channel/1", ""},
        {Action::OpenLink, "ZUVO:open", ""},
        {Action::OpenLink, "zuvo:", ""},
        {Action::OpenLink, "zuvo", invalid_huddle_link_text},
        {Action::OpenLink, "https://example.com", invalid_huddle_link_text},
        {Action::OpenLink, "zuvo:" + std::string(8187, 'a'), ""},
        {Action::OpenLink, "zuvo:" + std::string(8188, 'a'), invalid_huddle_link_text},
        {Action::OpenLink, std::nullopt, invalid_huddle_link_text},
        {Action::InputDevice, "", ""},
        {Action::OutputDevice, std::string(4096, 'd'), ""},
        {Action::OutputDevice, std::string(4097, 'd'), invalid_audio_device_text},
        {Action::InputDevice, std::nullopt, invalid_audio_device_text},
        {Action::Send, "hello", ""},
        {Action::Send, "   ", invalid_huddle_message_text},
        {Action::RetryMessage, "\u3000\n", invalid_huddle_message_text},
        {Action::DiscardMessage, "", invalid_huddle_message_text},
        {Action::Send, std::string(65536, 'm'), ""},
        {Action::Send, std::string(65537, 'm'), invalid_huddle_message_text},
        {Action::Send, std::nullopt, invalid_huddle_message_text},
        {Action::Media, "{}", ""},
        {Action::Media, std::string(262144, 'r'), ""},
        {Action::Media, std::string(262145, 'r'), invalid_huddle_media_report_text},
        {Action::Media, std::nullopt, invalid_huddle_media_report_text},
        {Action::Closed, std::nullopt, native_owned_closure_text},
        {Action::Closed, "x", native_owned_closure_text},
        {Action::Mute, std::nullopt, ""},
        {Action::Mute, "", unexpected_huddle_message_text},
        {Action::Minimize, "now", unexpected_huddle_message_text},
        {Action::Video, std::nullopt, ""},
    };
    for (const Case& check : cases) {
        const auto checked = check_huddle_action_text(check.action, check.text);
        // Cut to 20 bytes so that a failure on the 262,145-byte row stays readable.
        const std::string shown = check.text ? check.text->substr(0, 20) : "(none)";
        if (check.refusal.empty()) {
            EXPECT_TRUE(checked) << static_cast<int>(check.action) << " " << shown;
        } else {
            // Has to stop the test here, because reading error() from a result that holds success
            // is undefined.
            ASSERT_FALSE(checked) << static_cast<int>(check.action) << " " << shown;
            EXPECT_EQ(checked.error(), check.refusal) << static_cast<int>(check.action) << " " << shown;
        }
    }
}

}  // namespace
}  // namespace zuvo::app::huddle_window::action_text
