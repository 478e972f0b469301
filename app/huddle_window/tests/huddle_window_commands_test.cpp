// The huddle window commands through the dispatcher: each checks its caller's window itself.
#include <gtest/gtest.h>

#include "app/huddle_window/huddle_window.hpp"
#include "app/huddle_window/huddle_window_commands.hpp"
#include "app/relay/huddle/huddles.hpp"
#include "testing/app/dispatcher_fixture.hpp"

namespace zuvo::app::huddle_window::window_commands {
namespace {

using dispatch::DispatcherCommand;
using dispatch::Execution;
using nlohmann::json;

const std::string huddle_id = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";

// The asynchronous command leaves the synchronous handler null and fills the slot after it; the
// others fill only the first.
constexpr std::array commands = std::to_array<DispatcherCommand>({
    {"huddle_window_action", Execution::Synchronous, &huddle_window_action},
    {"huddle_window_hide", Execution::Synchronous, &huddle_window_hide},
    {"huddle_window_open", Execution::Asynchronous, nullptr, &huddle_window_open},
    {"huddle_window_reset_incoming", Execution::Synchronous, &huddle_window_reset_incoming},
    {"huddle_window_update", Execution::Synchronous, &huddle_window_update},
    {"huddle_window_watch", Execution::Synchronous, &huddle_window_watch},
});

class HuddleWindowCommandsTest : public testing::DispatcherTest {
protected:
    // Both states must be managed before a call, because the commands look them up before they
    // check the caller and would otherwise answer with a different error. The window state starts
    // without an entry.
    void SetUp() override {
        m_states->manage(std::make_shared<HuddleWindow>());
        m_states->manage(std::make_shared<relay::huddle::Huddles>());
    }

    // Sends one command as if from the page in `window` and returns its first answer. Page and
    // dispatcher are new for each call, while the managed states belong to the fixture and last
    // through the test.
    json answer_of(const std::string& command, const json& payload, const std::string& window) {
        auto page = std::make_shared<testing::RecordingPage>();
        auto table = dispatcher(commands);
        auto call = testing::make_call(command, payload, page, window);
        EXPECT_TRUE(table.route_invoke(call));
        const auto answers = answers_of(*page);
        // A call left unanswered gives a value that matches no expectation, instead of an index
        // past the end.
        if (answers.empty()) {
            return "no answer";
        }
        // Errors are wrapped under "err", so a refusal cannot pass for a success that carries the
        // same text.
        return answers[0].kind == platform::shell::AnswerKind::Success ? answers[0].value
                                                                       : json{{"err", answers[0].value}};
    }
};

TEST_F(HuddleWindowCommandsTest, EachCommandAnswersWrongHuddleWindowToTheOtherPage) {
    // Holds enough fields to be read as a view. The commands read their arguments before they
    // check the window, so an unreadable payload would hide the answer looked for here.
    const json view = {{"id", huddle_id}, {"title", "t"},  {"phase", "incoming"},          {"muted", false},
                       {"level", 0},      {"dark", false}, {"participants", json::array()}};
    const json wrong{{"err", wrong_huddle_window_text}};
    struct Case {
        std::string command;
        json payload;
        std::string window;
    };
    // The main page's commands are called from the huddle window and the other way round. Watching
    // is also tried from "child", since the check demands one exact label and does not merely shut
    // out the main window.
    for (const Case& check : std::vector<Case>{
             {"huddle_window_open", {{"view", view}, {"actions", {{"channel", 1u}}}}, "huddle"},
             {"huddle_window_update", {{"id", huddle_id}, {"view", nullptr}}, "huddle"},
             {"huddle_window_hide", {{"id", huddle_id}}, "huddle"},
             {"huddle_window_reset_incoming", json::object(), "huddle"},
             {"huddle_window_watch", {{"updates", {{"channel", 2u}}}}, "main"},
             {"huddle_window_action", {{"id", huddle_id}, {"action", "mute"}}, "main"},
             {"huddle_window_watch", {{"updates", {{"channel", 2u}}}}, "child"},
         }) {
        EXPECT_EQ(answer_of(check.command, check.payload, check.window), wrong) << check.command;
    }
    // From the right page with nothing shown.
    EXPECT_EQ(answer_of("huddle_window_watch", {{"updates", {{"channel", 2u}}}}, "huddle"),
              (json{{"err", huddle_ended_text}}));
    // Hiding a huddle that is not shown counts as done and answers null, whereas watching with
    // nothing shown is an error.
    EXPECT_EQ(answer_of("huddle_window_hide", {{"id", huddle_id}}, "main"), json(nullptr));
}

// The state takes the view first; then the posted window work never runs and its outcome stays
// empty, which the command must turn into an error and not a success.
TEST_F(HuddleWindowCommandsTest, OpeningAnswersUnavailableWhenTheMainLoopEndedBeforeItsWork) {
    const json view = {{"id", huddle_id}, {"title", "t"},  {"phase", "incoming"},          {"muted", false},
                       {"level", 0},      {"dark", false}, {"participants", json::array()}};
    // Set before the call, so that the work is dropped without running.
    m_shell.main_loop_ended = true;
    EXPECT_EQ(answer_of("huddle_window_open", {{"view", view}, {"actions", {{"channel", 1u}}}}, "main"),
              (json{{"err", huddle_window_unavailable_text}}));
}

}  // namespace
}  // namespace zuvo::app::huddle_window::window_commands
