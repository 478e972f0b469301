/*
 * Checks the arguments that window commands receive: huddle actions, browser actions and the
 * terminal context. Each type is first read on its own, and then through its command reader, which
 * puts the argument and command names in front of the refusal. The two action enums follow
 * different rules: huddle actions may be a string or a one-key map, browser actions only a string.
 */
#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <utility>

#include "app/records/browser_records.hpp"
#include "app/records/huddle_action.hpp"
#include "app/records/terminal_context.hpp"
#include "app/records/tests/record_roads.hpp"
#include "core/json/command_arguments.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::records {
namespace {

using testing::expect_refused;
using testing::read_both;

// The place of each name must equal the number of its `Action` enumerator, because the test below
// casts the index. The size is fixed at 18: one name too many does not compile, and one too few
// leaves an empty name at the end.
constexpr std::array<std::string_view, 18> action_names = {
    "openLink", "join",         "decline",        "refreshAudio", "inputDevice", "outputDevice",
    "mute",     "leave",        "minimize",       "thread",       "send",        "older",
    "retry",    "retryMessage", "discardMessage", "video",        "media",       "closed",
};

// Must list the same names in the same order as `action_names`. It starts at "expected" so that a
// test can put the unknown variant in front.
constexpr std::string_view every_action =
    "expected one of `openLink`, `join`, `decline`, `refreshAudio`, `inputDevice`, `outputDevice`, `mute`, "
    "`leave`, `minimize`, `thread`, `send`, `older`, `retry`, `retryMessage`, `discardMessage`, `video`, "
    "`media`, `closed`";

TEST(WindowActionArguments, EveryHuddleActionReadsAndWritesByItsNameAtItsIndex) {
    for (std::size_t index = 0; index < action_names.size(); ++index) {
        const std::string quoted = "\"" + std::string(action_names[index]) + "\"";
        // Index 1 is `join`, so the enumerator with value 1 must read from and write as `"join"`.
        // Inserting an enumerator in the middle without moving the names breaks every later index.
        const auto action = static_cast<Action>(index);
        EXPECT_EQ(read_both<Action>(quoted), action) << quoted;
        EXPECT_EQ(read_both<Action>("{" + quoted + ":null}"), action) << quoted;
        // Writing gives the plain string, even though the map form is also accepted when reading.
        EXPECT_EQ(json::write(action), quoted);
    }
}

TEST(WindowActionArguments, RefusedHuddleActions) {
    const std::string unknown_leave = "unknown variant `Leave`, " + std::string(every_action);
    const std::string unknown_mute = "unknown variant `Mute`, " + std::string(every_action);
    // The value under a single key must be null; `true` does not count as switching `mute` on. The
    // number 17 is the index of `closed`, the last name, yet it is refused because actions are not
    // read by number.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"("Leave")", unknown_leave},
        {R"("Mute")", unknown_mute},
        {R"({"Leave":null})", unknown_leave},
        {R"({"mute":true})", "invalid type: boolean `true`, expected unit variant"},
        {R"({"leave":1})", "invalid type: integer `1`, expected unit variant"},
        {R"({"mute":null,"leave":null})", "invalid value: map, expected map with a single key"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"(17)", "invalid type: integer `17`, expected string or map"},
        {R"(null)", "invalid type: null, expected string or map"},
        {R"(["mute"])", "invalid type: sequence, expected string or map"},
    };
    for (const auto& [text, message] : refused) {
        expect_refused<Action>(text, message);
    }
}

TEST(WindowActionArguments, ArgumentReadersFrameTheirRefusals) {
    const auto payload = nlohmann::json::parse(R"({"id":"h","action":"Leave"})");
    const auto huddle = read_huddle_action(json::CommandArguments("huddle_window_action", payload));
    ASSERT_FALSE(huddle.has_value());
    // The part after the colon is the same refusal the enum gives on its own; the reader adds only
    // the argument and the command. The `id` beside `action` in the payload plays no part in it.
    EXPECT_EQ(huddle.error(),
              "invalid args `action` for command `huddle_window_action`: unknown variant `Leave`, " +
                  std::string(every_action));
    const auto leave = nlohmann::json::parse(R"({"action":{"leave":null}})");
    EXPECT_EQ(read_huddle_action(json::CommandArguments("huddle_window_action", leave)), Action::Leave);

    const auto reload = nlohmann::json::parse(R"({"action":"reload"})");
    EXPECT_EQ(read_browser_action(json::CommandArguments("browser_action", reload)), BrowserAction::Reload);
    // With no `action` key there is no value to read, so the message speaks of a missing required
    // key and not of a variant or a type. It names the command twice, once in the frame and once
    // in the reason.
    const auto none = nlohmann::json::object();
    const auto missing = read_browser_action(json::CommandArguments("browser_action", none));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(
        missing.error(),
        "invalid args `action` for command `browser_action`: command browser_action missing required key "
        "action");
}

TEST(WindowActionArguments, BrowserActions) {
    EXPECT_EQ(read_both<BrowserAction>(R"("back")"), BrowserAction::Back);
    EXPECT_EQ(read_both<BrowserAction>(R"("forward")"), BrowserAction::Forward);
    EXPECT_EQ(json::write(BrowserAction::Reload), R"("reload")");
    expect_refused<BrowserAction>(R"("refresh")",
                                  "unknown variant `refresh`, expected one of `back`, `forward`, `reload`");
    expect_refused<BrowserAction>(R"("Back")",
                                  "unknown variant `Back`, expected one of `back`, `forward`, `reload`");
    expect_refused<BrowserAction>(R"(0)", "invalid type: integer `0`, expected a string");
    // The one-key map that a huddle action accepts is a type error here, and so the expected part
    // says "a string" and not "string or map".
    expect_refused<BrowserAction>(R"({"back":null})", "invalid type: map, expected a string");
    expect_refused<BrowserAction>(R"(["back"])", "invalid type: sequence, expected a string");
}

TEST(TerminalContextArgument, FormsAndThread) {
    // The members follow the order of the array form: channel id, channel name, thread id, npub,
    // relay URL. The object forms below show that an absent `threadId` and a null one both give
    // nullopt.
    const TerminalContext unthreaded{"c1", "general", std::nullopt, "npub1x", "wss://relay.example"};
    EXPECT_EQ(
        read_both<TerminalContext>(
            R"({"relayUrl":"wss://relay.example","npub":"npub1x","channelName":"general","channelId":"c1"})"),
        unthreaded);
    EXPECT_EQ(
        read_both<TerminalContext>(
            R"({"channelId":"c1","channelName":"general","threadId":null,"npub":"npub1x","relayUrl":"wss://relay.example"})"),
        unthreaded);
    EXPECT_EQ(read_both<TerminalContext>(R"(["c1","general",null,"npub1x","wss://relay.example"])"),
              unthreaded);
    // Differs from `unthreaded` in the thread id alone, so a reader that dropped the third element
    // would fail the comparison.
    TerminalContext threaded = unthreaded;
    threaded.thread_id = "t9";
    EXPECT_EQ(read_both<TerminalContext>(R"(["c1","general","t9","npub1x","wss://relay.example"])"),
              threaded);

    // The four-element array has left out the thread. It is refused for its length and not read as
    // an unthreaded context, because places cannot be skipped: the third must hold null.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"channelId":"c1","channelName":"g","cwd":"/tmp","npub":"n","relayUrl":"r"})",
         "unknown field `cwd`, expected one of `channelId`, `channelName`, `threadId`, `npub`, `relayUrl`"},
        {R"({"channelId":"c1","channelName":"g","npub":"n"})", "missing field `relayUrl`"},
        {R"({"channelId":"c1","channelName":"g","threadId":5,"npub":"n","relayUrl":"r"})",
         "invalid type: integer `5`, expected a string"},
        {R"(["c1","g","n","r"])", "invalid length 4, expected struct TerminalContext with 5 elements"},
        {R"("c1")", "invalid type: string \"c1\", expected struct TerminalContext"},
    };
    for (const auto& [text, message] : refused) {
        expect_refused<TerminalContext>(text, message);
    }
    // A parsed value keeps one of the repeated keys; only text can see the repetition.
    const auto repeated = json::read_text<TerminalContext>(
        R"({"channelId":"c1","channelId":"c2","channelName":"g","npub":"n","relayUrl":"r"})");
    ASSERT_FALSE(repeated.has_value());
    // The position after "line" is left open, so only the repeated key itself is pinned down.
    EXPECT_TRUE(repeated.error().starts_with("duplicate field `channelId` at line ")) << repeated.error();
    // A parsed array is known to have six elements, whereas the text reader finds the sixth only
    // after it has taken the five it wanted. Hence the two messages.
    expect_refused<TerminalContext>(R"(["c1","g",null,"n","r","extra"])",
                                    "invalid length 6, expected fewer elements in array",
                                    "trailing characters");

    // `channelName`, `npub` and `relayUrl` are all absent, and only the first of them is named.
    // `threadId` would not count, as it is optional.
    const auto payload = nlohmann::json::parse(R"({"context":{"channelId":"c1"}})");
    const auto framed = read_terminal_context(json::CommandArguments("terminal_spawn", payload));
    ASSERT_FALSE(framed.has_value());
    EXPECT_EQ(framed.error(),
              "invalid args `context` for command `terminal_spawn`: missing field `channelName`");
}

}  // namespace
}  // namespace zuvo::app::records
