// The huddle window through the headless test host as a child: the window it is asked to make,
// the views and actions between the two pages, the close button and the "closed" reports.
#include <gtest/gtest.h>

#include "testing/ipc_session.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::huddle_window::window_ipc {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string huddle_id = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";

// The level of 0.5 and the dark flag appear again in the literal lines of the key order test, so a
// change here must be made there too. Passing another `id` gives a view that does not belong to
// the open huddle.
json view_of(const std::string& phase, const std::string& id = huddle_id) {
    return {{"id", id},
            {"title", "Design"},
            {"phase", phase},
            {"muted", false},
            {"level", 0.5},
            {"dark", true},
            {"participants", json::array()}};
}

// Leaves out "composer" and "error" on purpose: the key order test expects the core to add both as
// null.
json discussion() {
    return {{"version", 1},     {"historyLimited", false}, {"status", "ready"},
            {"writable", true}, {"sending", false},        {"sent", 0},
            {"hasMore", false}, {"rows", json::array()}};
}

json channel(std::uint64_t id) {
    return {{"channel", id}};
}

class HuddleWindowIpcTest : public ::testing::Test {
protected:
    // Unwraps a good answer to its bare value but keeps a refusal as an object with "err", so one
    // `EXPECT_EQ` can tell the two apart. `window` names the window the call is made from, which
    // matters because a command may be allowed to one window and refused to another.
    json call(const std::string& command, const json& payload, const std::string& window = "main") {
        const auto answered = session.call(next_callback++, command, payload, window);
        if (!answered) {
            return "no answer";
        }
        return answered->contains("ok") ? (*answered)["ok"] : json{{"err", (*answered)["err"]}};
    }
    // Gives the host's record of the huddle window, or null when there is no such window. The
    // tests use that null as proof that the window is gone or was not made.
    json record() { return call("test_window_record", {{"label", "huddle"}}); }
    // Without `visible` the key is left out of the payload altogether, which is how the tests
    // reach the command's own default of showing the window.
    json open(const json& view, std::uint64_t actions, std::optional<bool> visible = std::nullopt) {
        json payload{{"view", view}, {"actions", channel(actions)}};
        if (visible) {
            payload["visible"] = *visible;
        }
        return call("huddle_window_open", payload);
    }
    json message(const std::string& action, const json& text = nullptr) const {
        return {{"id", huddle_id}, {"action", action}, {"text", text}};
    }

    // Must be declared before `session`, whose initialiser uses its path. Members are destroyed in
    // reverse order, so the session also ends before the folder does.
    testing::TemporaryFolder folder;
    testing::IpcSession session{
        testing::ipc_test_host_program(), {}, testing::private_zuvo_environment(folder.path())};
    std::uint64_t next_callback = 1;
};

TEST_F(HuddleWindowIpcTest, AnIncomingHuddleOpensTheWindowAndThePagesTalkThroughTheCore) {
    // Sent from the main window, where this command is refused. The same call is accepted below
    // when it comes from "huddle".
    EXPECT_EQ(call("huddle_window_watch", {{"updates", channel(6)}}),
              (json{{"err", "Command huddle_window_watch not allowed by ACL"}}));
    // The phase is compared with its case: "Incoming" is refused where "incoming" is accepted. The
    // null record shows that the refusal came before a window was made.
    EXPECT_EQ(open(view_of("Incoming"), 5), (json{{"err", "Invalid Huddle presentation"}}));
    EXPECT_EQ(record(), json(nullptr));

    ASSERT_EQ(open(view_of("incoming"), 5, false), json(nullptr));
    EXPECT_EQ(record(), (json{{"title", "Huddle \u2014 Zuvo"},
                              {"page", "huddle.html"},
                              {"visible", false},
                              {"width", 520},
                              {"height", 560},
                              {"minimumWidth", 360},
                              {"minimumHeight", 400},
                              {"centred", true},
                              {"focused", 0}}));

    // The huddle window's page gets the current view, then each later one.
    ASSERT_EQ(call("huddle_window_watch", {{"updates", channel(6)}}, "huddle"), json(nullptr));
    const auto current = session.event(6, 5s);
    ASSERT_TRUE(current);
    EXPECT_EQ((*current)["phase"], "incoming");
    EXPECT_EQ((*current)["discussion"], nullptr);

    // The first four are refused for four different reasons: a message of white space alone, a
    // text on an action that takes none, "closed" sent by a page, and an id other than the open
    // huddle's. The last two succeed; the link keeps its upper-case scheme, and the missing "text"
    // of "mute" arrives as null.
    const std::vector<std::pair<json, json>> actions = {
        {{{"id", huddle_id}, {"action", "send"}, {"text", "   "}}, json{{"err", "Invalid Huddle message"}}},
        {{{"id", huddle_id}, {"action", "mute"}, {"text", ""}}, json{{"err", "Unexpected Huddle message"}}},
        {{{"id", huddle_id}, {"action", "closed"}}, json{{"err", "Window closure is native-owned"}}},
        {{{"id", "another"}, {"action", "mute"}}, json{{"err", "This Huddle has ended"}}},
        {{{"id", huddle_id}, {"action", "openLink"}, {"text", "ZUVO:channel/1"}}, json(nullptr)},
        {{{"id", huddle_id}, {"action", "mute"}}, json(nullptr)},
    };
    for (const auto& [payload, answer] : actions) {
        EXPECT_EQ(call("huddle_window_action", payload, "huddle"), answer) << payload.dump();
    }
    // The refused actions must not have reached channel 5, because the first event read there is
    // already the link, followed by "mute".
    EXPECT_EQ(session.event(5, 5s), message("openLink", "ZUVO:channel/1"));
    EXPECT_EQ(session.event(5, 5s), message("mute"));

    // A second open shows the window and tells the watcher; destroying it then reports "closed" to
    // each open's own channel.
    json again = view_of("incoming");
    again["title"] = "Design review";
    // Sent with a new channel and no "visible". The window recorded as hidden with a focus count
    // of 0 is now visible with a count of 1, and the watcher on channel 6 gets the new title
    // without watching again.
    ASSERT_EQ(open(again, 7), json(nullptr));
    EXPECT_EQ((*session.event(6, 5s))["title"], "Design review");
    EXPECT_EQ(record()["visible"], true);
    EXPECT_EQ(record()["focused"], 1);
    // This view's id ends in c9 while the open huddle's ends in c8, so it is refused even though
    // the outer "id" is right.
    EXPECT_EQ(call("huddle_window_update",
                   {{"id", huddle_id}, {"view", view_of("leaving", "6ba7b810-9dad-41d1-80b4-00c04fd430c9")}}),
              (json{{"err", "Huddle presentation changed"}}));
    // A null view is the request to end the window, as opposed to a view in some other phase,
    // which updates it.
    ASSERT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", nullptr}}), json(nullptr));
    EXPECT_EQ(record(), json(nullptr));
    EXPECT_EQ(session.event(5, 5s), message("closed"));
    EXPECT_EQ(session.event(7, 5s), message("closed"));
    // With the window gone, the label "huddle" no longer stands for a live window. The refusal
    // therefore has a different text from the one the main window got at the start.
    EXPECT_EQ(call("huddle_window_watch", {{"updates", channel(8)}}, "huddle"),
              (json{{"err", "current webview is not a WebviewWindow"}}));
}

// The views and action messages reach the pages as their writers wrote them: a View's
// thirteen keys in their order, absent values as null, the discussion in its own order; an action
// message as id, action, text.
TEST_F(HuddleWindowIpcTest, ViewsAndActionMessagesKeepTheirWrittenKeyOrder) {
    ASSERT_EQ(open(view_of("incoming"), 5, false), json(nullptr));
    ASSERT_EQ(call("huddle_window_watch", {{"updates", channel(6)}}, "huddle"), json(nullptr));
    // The raw line is compared because parsed objects cannot show the order: `nlohmann::json`
    // keeps its keys sorted and would compare equal whatever order they were written in.
    const std::string view_head = R"({"channel":6,"event":{"id":")" + huddle_id + R"(","title":"Design",)";
    EXPECT_EQ(session.event_line(6, 5s),
              view_head +
                  R"("phase":"incoming","error":null,"muted":false,"level":0.5,"dark":true,)"
                  R"("participants":[],"audioSettings":null,"discussion":null,"discussionOpen":false,)"
                  R"("video":null,"audioCommand":null}})");

    json with_pane = view_of("connected");
    with_pane["discussionOpen"] = true;
    with_pane["discussion"] = discussion();
    ASSERT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", with_pane}}), json(nullptr));
    // The page sent neither "composer" nor the discussion's "error", yet both are expected as null
    // and in their own places: "composer" before "version", and "error" between "status" and
    // "writable".
    EXPECT_EQ(session.event_line(6, 5s),
              view_head +
                  R"("phase":"connected","error":null,"muted":false,"level":0.5,"dark":true,)"
                  R"("participants":[],"audioSettings":null,"discussion":{"composer":null,"version":1,)"
                  R"("historyLimited":false,"status":"ready","error":null,"writable":true,)"
                  R"("sending":false,"sent":0,"hasMore":false,"rows":[]},"discussionOpen":true,)"
                  R"("video":null,"audioCommand":null}})");

    ASSERT_EQ(call("huddle_window_action", {{"id", huddle_id}, {"action", "send"}, {"text", "hi"}}, "huddle"),
              json(nullptr));
    EXPECT_EQ(session.event_line(5, 5s),
              R"({"channel":5,"event":{"id":")" + huddle_id + R"(","action":"send","text":"hi"}})");
    ASSERT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", nullptr}}), json(nullptr));
    EXPECT_EQ(session.event_line(5, 5s),
              R"({"channel":5,"event":{"id":")" + huddle_id + R"(","action":"closed","text":null}})");
}

TEST_F(HuddleWindowIpcTest, TheDiscussionPaneWidensTheWindowAndTheCloseButtonMinimizesAConnectedHuddle) {
    ASSERT_EQ(open(view_of("incoming"), 5), json(nullptr));
    json with_pane = view_of("connected");
    with_pane["discussionOpen"] = true;
    with_pane["discussion"] = discussion();
    ASSERT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", with_pane}}), json(nullptr));
    // 520 plus 360 for the pane gives 880, and the minimum grows by the same amount, from 360 to
    // 720.
    EXPECT_EQ(record()["width"], 880);
    EXPECT_EQ(record()["minimumWidth"], 720);
    // The pane stays open with the kept discussion while the page sends none.
    json kept = view_of("connected");
    kept["discussionOpen"] = true;
    ASSERT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", kept}}), json(nullptr));
    EXPECT_EQ(record()["width"], 880);
    // This view leaves out "discussionOpen" too, and that is what closes the pane. The view before
    // it left out just the discussion and kept the width at 880.
    ASSERT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", view_of("connected")}}),
              json(nullptr));
    EXPECT_EQ(record()["width"], 520);
    EXPECT_EQ(record()["minimumWidth"], 360);

    // Connected: the close button hides the window and the main page hears "minimize".
    ASSERT_EQ(call("test_request_window_close", {{"label", "huddle"}}), json(nullptr));
    EXPECT_EQ(record()["visible"], false);
    EXPECT_EQ(session.event(5, 5s), message("minimize"));
    // The close button has already hidden the window, so this shows that hiding it a second time
    // is answered as a success, not an error.
    ASSERT_EQ(call("huddle_window_hide", {{"id", huddle_id}}), json(nullptr));

    // Any other phase: the window closes and "closed" is sent.
    ASSERT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", view_of("leaving")}}), json(nullptr));
    // The window is still hidden at this point. A close request ends it all the same, because the
    // phase is now "leaving" and no longer "connected".
    ASSERT_EQ(call("test_request_window_close", {{"label", "huddle"}}), json(nullptr));
    EXPECT_EQ(record(), json(nullptr));
    EXPECT_EQ(session.event(5, 5s), message("closed"));
}

TEST_F(HuddleWindowIpcTest, AViewOfAHuddleThatIsNotActiveEndsTheWindowUnlessItIsIncoming) {
    ASSERT_EQ(open(view_of("incoming"), 5), json(nullptr));
    // The refused open does more than answer with an error: it ends the window that was already
    // there. Its own channel 7 is expected to hear "closed" as well as channel 5, so a caller has
    // to be ready for that event even after an error.
    EXPECT_EQ(open(view_of("connected"), 7), (json{{"err", "This Huddle has ended"}}));
    EXPECT_EQ(record(), json(nullptr));
    EXPECT_EQ(session.event(5, 5s), message("closed"));
    EXPECT_EQ(session.event(7, 5s), message("closed"));

    // Resetting ends an incoming or connecting window, and nothing else.
    ASSERT_EQ(open(view_of("incoming"), 9), json(nullptr));
    ASSERT_EQ(call("huddle_window_reset_incoming", json::object()), json(nullptr));
    EXPECT_EQ(record(), json(nullptr));
    EXPECT_EQ(session.event(9, 5s), message("closed"));
}

}  // namespace
}  // namespace zuvo::app::huddle_window::window_ipc
