// The exchange with the phone over the loopback pairing relay: early events, the person's
// decisions, republishing after authentication, the transfer guard, and how each run ends.
#include "app/pairing/relay/pairing_relay_exchange.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "app/pairing/relay/pairing_stored_events.hpp"
#include "platform/cancellation.hpp"
#include "testing/app/pairing_relay_fixture.hpp"

namespace zuvo::app::pairing {
namespace {

namespace protocol = zuvo::pairing;
using zuvo::testing::PairingRelayScript;

// The ending as a line that a failed check can show.
std::string described(const PairingEnding& ending) {
    if (ending) {
        return "success";
    }
    // Any kind other than Failed is shown as interrupted.
    const bool failed = ending.error().kind == PairingFailure::Kind::Failed;
    return (failed ? "failed: " : "interrupted: ") + ending.error().text;
}

std::string failed_with(std::string_view text) {
    return "failed: " + std::string(text);
}

class PairingRelayExchangeTest : public PairingRelayTest {
protected:
    // Connects with the phone's messages already stored on the relay, so they arrive as early events.
    void connect_with_early(const std::vector<crypto::SignedEvent>& early) {
        // The events are published before the subscription exists, so the relay sends them as
        // stored events, ahead of its EOSE. The session must have been made by then, because the
        // phone's offer is built for it.
        for (const crypto::SignedEvent& event : early) {
            peer->publish(crypto::signed_event_json(event));
        }
        connect_and_subscribe();
        ASSERT_TRUE(run(pairing_await_stored_events(link)));
        ASSERT_EQ(link.early_events.size(), early.size());
    }

    void start_exchange() {
        // The exchange reports its statuses while the test waits for them elsewhere, so the list
        // is guarded. The lock is given up before the notification, so that the woken test can
        // take it at once.
        progress.set_status = [this](records::PairingStatus status) {
            {
                const std::lock_guard lock(m_mutex);
                m_statuses.push_back(std::move(status));
            }
            m_changed.notify_all();
        };
        // The exchange asks this before it sends the account; false makes it withhold the account
        // and send an abort.
        progress.mark_transferring = [this] { return still_wanted.load(); };
        // With the latest possible time as its deadline, the run can be stopped from outside only
        // by the cancel signal.
        ending = start(platform::run_until(pairing_relay_exchange(link, decisions.second, progress, clock),
                                           cancel, clock, platform::Clock::time_point::max()));
    }

    // Two results are nested here: the outer one says whether the run was cut off from outside,
    // the inner one how the pairing ended. Taking the result empties the future, so a test can
    // call this only once.
    std::string finish() {
        EXPECT_EQ(ending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto ended = ending.get();
        EXPECT_TRUE(ended);
        return ended ? described(*ended) : "interrupted from outside";
    }

    // Returns a copy of the statuses so far. After ten seconds without enough of them it returns
    // what there is, so the list can be shorter than asked for.
    std::vector<records::PairingStatus> wait_for_statuses(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_statuses.size() >= count; });
        return m_statuses;
    }

    std::pair<PairingDecisionSender, PairingDecisionReceiver> decisions = make_pairing_decision_channel();
    PairingProgress progress;
    std::atomic<bool> still_wanted = true;
    platform::CancelSignal cancel;
    std::future<std::expected<PairingEnding, platform::Interruption>> ending;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<records::PairingStatus> m_statuses;
};

TEST_F(PairingRelayExchangeTest, AConfirmedComparisonIsPublishedAgainAfterTheRelayAsksForAuthentication) {
    serve(scripted([](auto& s) {
        // The relay refuses the confirmation and the account payload, and only then sends its
        // challenge, so both are still unacknowledged when the authentication is accepted.
        s.challenge_after_refused_events = 2;
        s.pings_before_stored = {"subscribed"};
    }));
    make_session();
    connect_with_early({offer()});
    start_exchange();

    const auto shown = wait_for_statuses(1);
    ASSERT_EQ(shown.size(), 1u);
    const auto& code = std::get<records::PairingCode>(shown[0]);
    EXPECT_FALSE(code.code_entry);
    EXPECT_EQ(code.code.size(), 6u);

    // The value sent says whether the person denies: false confirms the comparison, true refuses
    // it.
    ASSERT_TRUE(decisions.first.try_send(false));
    // Four events are the confirmation and the payload, each sent twice. The phone completes only
    // after the second round, so the republishing is sure to have happened before the exchange
    // ends.
    ASSERT_TRUE(wait_for_frames("EVENT", 4));
    phone_publishes(protocol::Complete{true});
    EXPECT_EQ(finish(), "success");

    std::vector<std::string> verbs;
    for (const auto& recorded : peer->frames()) {
        verbs.push_back(recorded.frame.at(0));
    }
    EXPECT_EQ(verbs, (std::vector<std::string>{"REQ", "EVENT", "EVENT", "AUTH", "REQ", "EVENT", "EVENT"}));
    const auto messages = desktop_messages();
    ASSERT_EQ(messages.size(), 4u);
    // Rounds start at messages 0 and 2, and each holds the confirmation followed by the payload,
    // so republishing keeps the first order.
    for (std::size_t round : {0u, 2u}) {
        EXPECT_TRUE(std::holds_alternative<protocol::SasConfirm>(messages[round]));
        EXPECT_EQ(messages[round + 1], protocol::PairingMessage(protocol::Payload{
                                           protocol::PayloadType::Custom, SecretBytes(test_account_text)}));
    }
    EXPECT_EQ(wait_for_statuses(2).back(), records::PairingStatus(records::PairingTransferring{}));
    EXPECT_TRUE(link.auth.unacknowledged.empty());
    // A ping after each subscription, the renewed one among them, is answered.
    EXPECT_EQ(peer->wait_for_pongs(2, std::chrono::seconds(10)).size(), 2u);
}

TEST_F(PairingRelayExchangeTest, ADenyDuringTheComparisonTellsThePhone) {
    serve({});
    make_session();
    connect_with_early({offer()});
    start_exchange();
    wait_for_statuses(1);
    ASSERT_TRUE(decisions.first.try_send(true));
    EXPECT_EQ(finish(), failed_with(pairing_denied_text));
    ASSERT_TRUE(wait_for_frames("EVENT", 1));
    EXPECT_EQ(desktop_messages(),
              std::vector<protocol::PairingMessage>{protocol::Abort{protocol::AbortReason::UserDenied}});
}

TEST_F(PairingRelayExchangeTest, ADenyInDesktopCodeModeSendsNothingMore) {
    serve({});
    make_session();
    connect_with_early({offer("desktop-code-v1")});
    start_exchange();
    const auto shown = wait_for_statuses(1);
    EXPECT_TRUE(std::get<records::PairingCode>(shown.at(0)).code_entry);
    ASSERT_TRUE(decisions.first.try_send(true));
    // In this mode the phone enters the code and there is no comparison on the desktop to deny, so
    // the run ends with a text of its own and no abort follows the DesktopCode message.
    EXPECT_EQ(finish(), failed_with(comparison_unavailable_text));
    ASSERT_TRUE(wait_for_frames("EVENT", 1));
    EXPECT_EQ(desktop_messages(), std::vector<protocol::PairingMessage>{protocol::DesktopCode{}});
}

TEST_F(PairingRelayExchangeTest, AFifthWrongCodeIsAnsweredBeforeThePairingEnds) {
    serve({});
    make_session();
    connect_with_early({offer("desktop-code-v1")});
    start_exchange();
    const std::string shown = std::get<records::PairingCode>(wait_for_statuses(1).at(0)).code;
    // The code shown isn't known beforehand; the second choice covers a session whose real code is
    // 000000.
    const std::string wrong = shown == "000000" ? "111111" : "000000";
    for (int attempt = 0; attempt < 5; ++attempt) {
        phone_publishes(protocol::CodeSubmit{SecretBytes(wrong), "r" + std::to_string(attempt)});
    }
    EXPECT_EQ(finish(), failed_with(too_many_codes_text));
    // Six events are the DesktopCode message and one rejection for each of the five attempts, r0
    // to r4. The last must still go out, with 0 attempts left, although it ends the pairing.
    ASSERT_TRUE(wait_for_frames("EVENT", 6));
    const auto messages = desktop_messages();
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages.back(), protocol::PairingMessage(protocol::CodeRejected{"r4", 0}));
}

TEST_F(PairingRelayExchangeTest, ACancelBeforeTheAccountGoesOutWithholdsIt) {
    serve({});
    make_session();
    connect_with_early({offer()});
    // Set before the exchange starts, so the guard already refuses when the confirmation lets the
    // account go out.
    still_wanted = false;
    start_exchange();
    wait_for_statuses(1);
    ASSERT_TRUE(decisions.first.try_send(false));
    // Withholding the account still counts as an orderly end of the exchange; the phone learns of
    // it from the abort sent in place of the payload.
    EXPECT_EQ(finish(), "success");
    ASSERT_TRUE(wait_for_frames("EVENT", 2));
    const auto messages = desktop_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<protocol::SasConfirm>(messages[0]));
    EXPECT_EQ(messages[1], protocol::PairingMessage(protocol::Abort{protocol::AbortReason::UserDenied}));
}

TEST_F(PairingRelayExchangeTest, AConnectionClosedAfterThePayloadIsInterrupted) {
    serve({});
    make_session();
    connect_with_early({offer()});
    start_exchange();
    wait_for_statuses(1);
    ASSERT_TRUE(decisions.first.try_send(false));
    // Both the confirmation and the payload must have arrived before the relay closes. Otherwise
    // the close could fall before the payload, which is not the case under test.
    ASSERT_TRUE(wait_for_frames("EVENT", 2));
    peer->close_all();
    EXPECT_EQ(finish(), "interrupted: " + std::string(pairing_connection_closed_text));
}

TEST_F(PairingRelayExchangeTest, TheCancelSignalStopsAWaitingExchange) {
    serve({});
    // No offer is stored and no decision is sent, so the exchange has nothing to do but wait until
    // the signal comes.
    open_connection();
    ASSERT_TRUE(run(pairing_await_stored_events(link)));
    start_exchange();
    cancel.cancel();
    ASSERT_EQ(ending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The cancellation shows in the outer result, so this test reads the future itself; finish()
    // would count it as a failure.
    EXPECT_EQ(ending.get(), std::unexpected(platform::Interruption::Cancelled));
}

}  // namespace
}  // namespace zuvo::app::pairing
