// On a system without pseudo-terminals, the commands make their own checks and then refuse;
// the closes still go through the registry.
#include <gtest/gtest.h>

#include <array>

#include "app/terminal/terminal_commands.hpp"
#include "app/terminal/terminal_texts.hpp"
#include "app/terminal/terminals.hpp"
#include "testing/app/dispatcher_fixture.hpp"

namespace zuvo::app::terminal {
namespace {

using dispatch::DispatcherCommand;
using dispatch::Execution;
using Json = nlohmann::json;

// Each row gives a name, how the command runs, a handler for synchronous commands and one for
// asynchronous commands. All seven run asynchronously, so the third field is null throughout and
// the function sits in the fourth.
constexpr auto terminal_command_table = std::to_array<DispatcherCommand>({
    {"terminal_close", Execution::Asynchronous, nullptr, &terminal_close},
    {"terminal_close_owner", Execution::Asynchronous, nullptr, &terminal_close_owner},
    {"terminal_create_owner", Execution::Asynchronous, nullptr, &terminal_create_owner},
    {"terminal_read", Execution::Asynchronous, nullptr, &terminal_read},
    {"terminal_resize", Execution::Asynchronous, nullptr, &terminal_resize},
    {"terminal_spawn", Execution::Asynchronous, nullptr, &terminal_spawn},
    {"terminal_write", Execution::Asynchronous, nullptr, &terminal_write},
});

// A context that terminal_spawn accepts, so that a case built on it gets past the context check
// and shows what is checked next. The npub is 63 characters long: the five of "npub1" and 58 more.
Json passing_context() {
    return {{"channelId", "6ba7b810-9dad-41d1-80b4-00c04fd430c8"},
            {"channelName", "general"},
            {"npub", "npub1" + std::string(58, 'q')},
            {"relayUrl", "wss://relay.zuvo.test"}};
}

class TerminalRefusal : public zuvo::testing::DispatcherTest {};

TEST_F(TerminalRefusal, EveryCommandButTheClosesRefusesAfterItsOwnChecks) {
    // The commands work on this managed Terminals, so it has to be in place before the first call
    // is routed.
    m_states->manage(std::make_shared<Terminals>(refusing_terminal_backend()));
    auto commands = dispatcher(terminal_command_table);
    const Json refusal = std::string(terminals_unsupported_text);
    const Json dimensions = std::string(dimensions_text);
    Json bad_context = passing_context();
    // Just this one field differs from the passing context, so the channel UUID answer can come
    // from nothing else.
    bad_context["channelId"] = "channel";
    // The spawn cases fix the order of the checks: a bad channel with 1 column answers the channel
    // text, a good channel with 1 column answers the dimensions text, and the refusal comes when
    // both pass. For a write, 1048577 bytes is one more than 1 MiB and is turned down for its size
    // first. A resize to 500 by 300 passes the dimension check, while 0 rows does not. The closes
    // answer null although no owner "o" was registered.
    const struct {
        const char* command;
        Json payload;
        Json answer;
    } cases[] = {
        {"terminal_create_owner", Json::object(), refusal},
        {"terminal_spawn",
         {{"owner", "o"}, {"context", passing_context()}, {"cols", 80}, {"rows", 24}},
         refusal},
        {"terminal_spawn",
         {{"owner", "o"}, {"context", passing_context()}, {"cols", 1}, {"rows", 24}},
         dimensions},
        {"terminal_spawn",
         {{"owner", "o"}, {"context", bad_context}, {"cols", 1}, {"rows", 24}},
         std::string(invalid_channel_uuid_text)},
        {"terminal_read", {{"owner", "o"}, {"id", "t"}}, refusal},
        {"terminal_write", {{"owner", "o"}, {"id", "t"}, {"data", "ls\n"}}, refusal},
        {"terminal_write",
         {{"owner", "o"}, {"id", "t"}, {"data", std::string(1048577, 'x')}},
         std::string(input_too_large_text)},
        {"terminal_resize", {{"owner", "o"}, {"id", "t"}, {"cols", 500}, {"rows", 300}}, refusal},
        {"terminal_resize", {{"owner", "o"}, {"id", "t"}, {"cols", 80}, {"rows", 0}}, dimensions},
        {"terminal_close", {{"owner", "o"}, {"id", "t"}}, nullptr},
        {"terminal_close_owner", {{"owner", "o"}}, nullptr},
    };
    for (const auto& entry : cases) {
        // A fresh page for each case keeps earlier answers out of the count below.
        auto page = std::make_shared<zuvo::testing::RecordingPage>();
        auto call = zuvo::testing::make_call(entry.command, entry.payload, page);
        ASSERT_TRUE(commands.route_invoke(call)) << entry.command;
        const auto answers = answers_of(*page);
        ASSERT_EQ(answers.size(), 1u) << entry.command;
        // The payload is cut to 200 characters because the oversized write would otherwise put
        // over a megabyte into the failure message.
        EXPECT_EQ(answers[0].value, entry.answer) << entry.command << entry.payload.dump().substr(0, 200);
    }
}

}  // namespace
}  // namespace zuvo::app::terminal
