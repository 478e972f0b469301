#include <gtest/gtest.h>

#include <chrono>

#include "testing/ipc_session.hpp"
#include "testing/silent_session_bus.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::assembly {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// How long the headless program waits for commands in flight once its input has ended.
constexpr auto end_of_input_grace = 10s;
const json stopped_answer_text = "Zuvo stopped before the command finished";

// A session bus that takes the connection and never answers: the keyring behind it never
// answers the identity's read, the notification service never greets, and a sign-out waits
// behind the identity's lock. Every call is still answered, and the program ends on time.
TEST(SilentSessionBusExit, EveryCallIsAnsweredAndTheProgramEndsOnTime) {
    zuvo::testing::SilentSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    zuvo::testing::TemporaryFolder folder;
    auto environment = zuvo::testing::private_zuvo_environment(folder.path());
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    zuvo::testing::IpcSession zuvo({"--ipc-stdio"}, environment);

    zuvo.send({{"cmd", "identity_restore"}, {"callback", 1}, {"payload", json::object()}});
    // The read holds the identity's lock from here on.
    ASSERT_TRUE(bus.wait_for_connections(1));
    EXPECT_EQ(zuvo.call(2, "notification_show",
                        {{"id", "6f1c2b0e-4a5d-4f7e-9b3c-2d1e0f9a8b7c"},
                         {"title", "Title"},
                         {"body", "Body"},
                         {"onEvent", {{"channel", 1}}}}),
              (json{{"callback", 2}, {"ok", nullptr}}));
    ASSERT_TRUE(bus.wait_for_connections(2));
    zuvo.send(
        {{"cmd", "sign_out"}, {"callback", 3}, {"payload", {{"wipe", false}, {"removeAgents", false}}}});
    EXPECT_EQ(zuvo.answer(3, 300ms), std::nullopt) << "the sign-out waits for the identity";

    const auto input_ended = std::chrono::steady_clock::now();
    zuvo.close_input();
    const auto limit = end_of_input_grace + 1s;
    EXPECT_EQ(zuvo.answer(1, limit), (json{{"callback", 1}, {"err", stopped_answer_text}}));
    EXPECT_EQ(zuvo.answer(3, 1s), (json{{"callback", 3}, {"err", stopped_answer_text}}));
    const auto status = zuvo.wait_for_exit(5s);
    ASSERT_TRUE(status.has_value()) << "still running long after its input ended";
    EXPECT_EQ(status->exit_code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - input_ended, limit);
}

}  // namespace
}  // namespace zuvo::app::assembly
