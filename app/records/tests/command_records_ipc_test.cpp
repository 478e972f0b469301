// The command-argument records that share the staff readers' rules, read by the real program: a
// key that names no field is refused, and the reader's text reaches the interface.
#include <gtest/gtest.h>

#include "testing/ipc_session.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::records::command_records_ipc {
namespace {

using Json = nlohmann::json;

// One program session serves the whole table, so a refused command must leave it able to answer
// the next one. The expected texts name the argument and the command before the reader's own
// message.
TEST(CommandRecordsIpc, ArgumentRecordsRefuseWithTheReadersTexts) {
    zuvo::testing::TemporaryFolder folder;
    auto environment = zuvo::testing::private_zuvo_environment(folder.path());
    // Without DISPLAY the program has no X11 display to connect to, so the outcome does not depend
    // on the desktop the tests run on.
    environment.erase("DISPLAY");
    zuvo::testing::IpcSession zuvo({"--ipc-stdio"}, environment);

    // Wraps a target in otherwise complete arguments, so that the refusal can only concern
    // `target`. It takes any JSON value, because the table also passes an array and a bare string
    // where an object belongs.
    const auto log_proof = [](Json target) {
        return Json{{"community", "https://relay.example"}, {"target", std::move(target)}};
    };
    const Json updates{{"channel", 90}};
    struct Case {
        std::string command;
        Json payload;
        std::string error;
    };
    // Each payload breaks one rule. Field names are case-sensitive, so `Id` is an unknown field
    // rather than a missing `id`. An optional field such as `room` may be left out, as the
    // missing-`viewer` row does, but its type is checked once it is given. An array is read by
    // position, so three elements fall short of the four fields of LogTarget.
    const std::vector<Case> cases{
        {"relay_agent_log_proof",
         log_proof({{"id", "e"}, {"pubkey", "p"}, {"relayUrl", "wss://relay.example"}}),
         "invalid args `target` for command `relay_agent_log_proof`: missing field `nonce`"},
        {"relay_agent_log_proof",
         log_proof({{"id", "e"}, {"pubkey", "p"}, {"relayUrl", "wss://r"}, {"nonce", "n"}, {"zone", 1}}),
         "invalid args `target` for command `relay_agent_log_proof`: unknown field `zone`, expected one of "
         "`id`, "
         "`pubkey`, `relayUrl`, `nonce`"},
        {"relay_agent_log_proof", log_proof(Json::array({"e", "p", "wss://relay.example"})),
         "invalid args `target` for command `relay_agent_log_proof`: invalid length 3, expected struct "
         "LogTarget "
         "with 4 elements"},
        {"relay_agent_log_proof", log_proof("e"),
         "invalid args `target` for command `relay_agent_log_proof`: invalid type: string \"e\", expected "
         "struct "
         "LogTarget"},
        {"huddle_open",
         {{"call", {{"id", "h"}, {"community", "https://relay.example"}}}, {"updates", updates}},
         "invalid args `call` for command `huddle_open`: missing field `viewer`"},
        {"huddle_open",
         {{"call", {{"id", "h"}, {"community", "c"}, {"viewer", "v"}, {"parent", "p"}, {"room", 5}}},
          {"updates", updates}},
         "invalid args `call` for command `huddle_open`: invalid type: integer `5`, expected a string"},
        {"huddle_open",
         {{"call", {{"Id", "h"}, {"community", "c"}, {"viewer", "v"}, {"parent", "p"}}},
          {"updates", updates}},
         "invalid args `call` for command `huddle_open`: unknown field `Id`, expected one of `id`, "
         "`community`, "
         "`viewer`, `parent`, `room`"},
        {"relay_sign_reminder",
         {{"intent", {{"d", "x"}, {"createdAt", 1}}}},
         "invalid args `intent` for command `relay_sign_reminder`: missing field `content`"},
        {"relay_sign_reminder",
         {{"intent", {{"d", "x"}, {"createdAt", -1}, {"content", nullptr}}}},
         "invalid args `intent` for command `relay_sign_reminder`: invalid value: integer `-1`, expected "
         "u64"},
        {"relay_sign_reminder",
         {{"intent", {{"d", "x"}, {"createdAt", "1"}, {"content", nullptr}}}},
         "invalid args `intent` for command `relay_sign_reminder`: invalid type: string \"1\", expected u64"},
        {"relay_sign_reminder",
         {{"intent", {{"d", "x"}, {"createdAt", 1}, {"content", {}}, {"due", 2}}}},
         "invalid args `intent` for command `relay_sign_reminder`: unknown field `due`, expected one of `d`, "
         "`createdAt`, `notBefore`, `expiration`, `content`"},
    };
    // The reply repeats this number, which ties it to its request.
    std::uint64_t callback = 1;
    for (const Case& each : cases) {
        // The whole reply is compared, so a success value or an extra key beside `err` would fail
        // too. The outer parentheses are needed because braces do not shield commas from the
        // macro's argument splitting.
        EXPECT_EQ(zuvo.call(callback, each.command, each.payload),
                  (Json{{"callback", callback}, {"err", each.error}}))
            << each.command << " " << each.payload.dump();
        // A new number for each call keeps a late or repeated reply from matching the next case.
        ++callback;
    }
}

}  // namespace
}  // namespace zuvo::app::records::command_records_ipc
