// The six pairing commands through the dispatcher: their answers for pairings that do not exist,
// the request checks, and a start whose task ends at once because nobody is signed in.
#include "app/pairing/pairing_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "app/pairing/pairing_state.hpp"
#include "app/pairing/relay/pairing_relay_exchange.hpp"
#include "testing/app/dispatcher_fixture.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/manual_clock.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::app::pairing {
namespace {

using dispatch::DispatcherCommand;
using dispatch::Execution;
using Json = nlohmann::json;

constexpr auto pairing_command_table = std::to_array<DispatcherCommand>({
    {"pairing_account", Execution::Asynchronous, nullptr, &pairing_account},
    {"pairing_cancel", Execution::Asynchronous, nullptr, &pairing_cancel},
    {"pairing_confirm", Execution::Synchronous, &pairing_confirm},
    {"pairing_deny", Execution::Synchronous, &pairing_deny},
    {"pairing_start", Execution::Synchronous, &pairing_start},
    {"pairing_status", Execution::Synchronous, &pairing_status},
});

const std::string command_pairing_id = "01234567-89ab-cdef-0123-456789abcdef";

class PairingCommandsTest : public zuvo::testing::DispatcherTest {
protected:
    PairingCommandsTest() {
        pairing->environment = {clock, std::make_shared<zuvo::testing::SeededRandomSource>(3), std::nullopt};
        m_states->manage(pairing);
        m_states->manage(std::make_shared<identity::IdentityHost>(*identity.host));
    }

    Json call(const char* command, Json payload) {
        auto page = std::make_shared<zuvo::testing::RecordingPage>();
        auto invocation = zuvo::testing::make_call(command, std::move(payload), page);
        EXPECT_TRUE(commands.route_invoke(invocation)) << command;
        const auto answers = answers_of(*page);
        return answers.empty() ? Json("no answer") : answers[0].value;
    }

    std::shared_ptr<zuvo::testing::ManualClock> clock = std::make_shared<zuvo::testing::ManualClock>();
    std::shared_ptr<Pairing> pairing = std::make_shared<Pairing>();
    zuvo::testing::IdentityFixture identity;
    dispatch::CommandDispatcher commands = dispatcher(pairing_command_table);
};

TEST_F(PairingCommandsTest, CommandsForAPairingThatDoesNotExist) {
    const Json cancelled = {{"phase", "cancelled"}};
    EXPECT_EQ(call("pairing_status", {{"id", command_pairing_id}}), cancelled);
    EXPECT_EQ(call("pairing_cancel", {{"id", command_pairing_id}}), cancelled);
    EXPECT_EQ(call("pairing_confirm", {{"id", command_pairing_id}}),
              std::string(comparison_unavailable_text));
    EXPECT_EQ(call("pairing_deny", {{"id", command_pairing_id}}), std::string(comparison_unavailable_text));
    EXPECT_EQ(call("pairing_account", Json::object()), "Sign in first");
}

TEST_F(PairingCommandsTest, StartChecksItsRequestAndTheSignOut) {
    const std::string viewer = zuvo::testing::IdentityFixture::public_key_of(9);
    EXPECT_EQ(call("pairing_start", {{"id", "short"}, {"viewer", viewer}, {"community", "https://z.test"}}),
              "Unsupported pairing request.");
    pairing_cancel_on_sign_out(*pairing);
    EXPECT_EQ(
        call("pairing_start", {{"id", command_pairing_id}, {"viewer", "x"}, {"community", "https://z.test"}}),
        "Choose your Zuvo account before pairing.");
    EXPECT_EQ(call("pairing_start",
                   {{"id", command_pairing_id}, {"viewer", viewer}, {"community", "https://z.test"}}),
              std::string(signing_out_text));
}

TEST_F(PairingCommandsTest, AStartedPairingReportsItsAccountStepAndAnswersTheAccount) {
    identity.save_identity_text(zuvo::testing::IdentityFixture::nsec_of(9));
    const std::string viewer = zuvo::testing::IdentityFixture::public_key_of(9);
    EXPECT_EQ(call("pairing_account", Json::object()), viewer);
    EXPECT_EQ(call("pairing_start", {{"id", command_pairing_id},
                                     {"viewer", zuvo::testing::IdentityFixture::public_key_of(8)},
                                     {"community", "wss://z.test/"}}),
              nullptr);
    Json status;
    for (int attempt = 0; attempt < 1'000; ++attempt) {
        status = call("pairing_status", {{"id", command_pairing_id}});
        if (status.at("phase") != "connecting") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(status,
              Json({{"phase", "error"}, {"message", "The active account changed. Reopen Pair mobile."}}));
    // The task has ended, so a cancel answers at once; the record is gone afterwards.
    EXPECT_EQ(call("pairing_cancel", {{"id", command_pairing_id}}), Json({{"phase", "cancelled"}}));
    EXPECT_EQ(call("pairing_status", {{"id", command_pairing_id}}), Json({{"phase", "cancelled"}}));
}

TEST_F(PairingCommandsTest, ACancelGivesUpOnAStuckTaskAfterThreeSeconds) {
    std::optional<PairingTaskStart> stuck;
    auto request = check_pairing_request(command_pairing_id, zuvo::testing::IdentityFixture::public_key_of(9),
                                         "https://z.test");
    ASSERT_TRUE(pairing_begin(*pairing, std::move(*request),
                              [&](PairingTaskStart start) { stuck = std::move(start); }));
    auto page = std::make_shared<zuvo::testing::RecordingPage>();
    auto invocation = zuvo::testing::make_call("pairing_cancel", {{"id", command_pairing_id}}, page);
    ASSERT_TRUE(commands.route_invoke(invocation));
    for (int attempt = 0; attempt < 1'000 && !clock->next_wait(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    clock->advance(std::chrono::milliseconds(2'999));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(page->answers().empty());
    clock->advance(std::chrono::milliseconds(1));
    const auto answers = answers_of(*page);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].value, "Couldn’t cancel pairing. Close this window before trying again.");
    EXPECT_TRUE(stuck->cancel.is_cancelled());
}

}  // namespace
}  // namespace zuvo::app::pairing
