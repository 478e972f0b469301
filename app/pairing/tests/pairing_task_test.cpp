// The pairing task on a manual clock against the loopback relay: the QR code shown once the
// relay session is live, expiry of a silent phone, cancellation during setup, and the account
// step's refusal.
#include "app/pairing/pairing_task.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/text/hex.hpp"
#include "pairing/crypto/pairing_derivations.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/app/pairing_relay_fixture.hpp"

namespace zuvo::app::pairing {
namespace {

using zuvo::testing::ScriptedReply;

// Satisfies the id check with 36 hyphens.
const std::string task_pairing_id(36, '-');

// Runs the real task on the fixture's executor against a local relay. Time limits follow the
// manual clock, while network and threads run in real time, so a test first waits for a status or
// a request and only then advances the clock.
class PairingTaskTest : public PairingRelayTest {
protected:
    // Key 5 is the signed-in account, so a viewer made by public_key_of(5) matches it. The default
    // reply lets setup succeed; tests that need it to hang replace the reply before starting.
    void SetUp() override {
        serve({});
        relay->set_default_reply(ScriptedReply::with_body(200, R"({"supported_nips":[43]})"));
        identity.save_identity_text(zuvo::testing::IdentityFixture::nsec_of(5));
    }

    void start_pairing(const std::string& viewer) {
        auto request = check_pairing_request(task_pairing_id, viewer, relay->origin()).value();
        // Time limits use the manual clock and the time of day is a constant, so neither depends
        // on the machine. The relay's own certificate authority is passed in so that its TLS
        // connection can be verified.
        PairingTaskContext context{pairing,
                                   std::make_shared<identity::IdentityHost>(*identity.host),
                                   runtime.blocking_pool().get_executor(),
                                   {&clock, [] { return std::uint64_t{1'700'000'000}; }, &random,
                                    relay->certificate_authority_pem()}};
        // The starter captures the local context by reference, which works because pairing_begin
        // calls it before returning.
        ASSERT_TRUE(pairing_begin(*pairing, std::move(request), [&](PairingTaskStart start) {
            // Copied first, because the next line moves start into the task.
            finished = start.finished;
            // The lambda's parameter hides the fixture's start method, hence the explicit this.
            ended = this->start(pairing_run_task(std::move(context), std::move(start)));
        }));
    }

    // Waits, in real time, for the status the task reports.
    records::PairingStatus wait_for_status(const std::function<bool(const records::PairingStatus&)>& done) {
        // 1000 tries 10 ms apart, so about ten seconds at the longest.
        for (int attempt = 0; attempt < 1'000; ++attempt) {
            auto status = pairing_read_status(*pairing, task_pairing_id);
            if (done(status)) {
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // After the last try the current status is returned even though done rejected it, and the
        // caller's own check then fails.
        return pairing_read_status(*pairing, task_pairing_id);
    }

    // The limit is real time, so a task that hangs fails the test instead of blocking it.
    void wait_for_end() { ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready); }

    zuvo::testing::IdentityFixture identity;
    // Shared with the task's context, so the record lives as long as either needs it.
    std::shared_ptr<Pairing> pairing = std::make_shared<Pairing>();
    platform::CancelSignal finished;
    std::future<void> ended;
};

TEST_F(PairingTaskTest, ASilentPhoneSeesTheCodeExpireAfterItsValidity) {
    start_pairing(zuvo::testing::IdentityFixture::public_key_of(5));
    const auto shown =
        wait_for_status([](const auto& s) { return std::holds_alternative<records::PairingQr>(s); });
    const auto* qr = std::get_if<records::PairingQr>(&shown);
    ASSERT_NE(qr, nullptr);
    // The relay address is percent-encoded, dots included, and uses wss with the path /pair. Port
    // 4000 would give relay=wss%3A%2F%2F127%2E0%2E0%2E1%3A4000%2Fpair.
    EXPECT_NE(
        qr->uri.find("relay=wss%3A%2F%2F127%2E0%2E0%2E1%3A" + std::to_string(relay->port()) + "%2Fpair"),
        std::string::npos);
    EXPECT_FALSE(finished.is_cancelled());
    // One second short of the validity; the pause after it gives the task's thread real time to
    // expire too early, if it were going to.
    clock.advance(qr_validity - std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(std::holds_alternative<records::PairingQr>(pairing_read_status(*pairing, task_pairing_id)));
    // Brings the total to exactly qr_validity, the point at which the code must expire.
    clock.advance(std::chrono::seconds(1));
    wait_for_end();
    EXPECT_EQ(pairing_read_status(*pairing, task_pairing_id),
              records::PairingStatus(records::PairingExpired{}));
    EXPECT_TRUE(finished.is_cancelled());
}

TEST_F(PairingTaskTest, APhoneThatScansAndIsConfirmedReceivesTheAccount) {
    namespace protocol = zuvo::pairing;
    const std::string viewer = zuvo::testing::IdentityFixture::public_key_of(5);
    start_pairing(viewer);
    const auto shown =
        wait_for_status([](const auto& s) { return std::holds_alternative<records::PairingQr>(s); });
    const std::string uri = std::get<records::PairingQr>(shown).uri;
    // The 64 hex digits of the public key follow the 12 characters of the scheme.
    const std::string key = uri.substr(std::string_view("nostrpair://").size(), 64);
    // 7 is the length of "secret=".
    const auto secret_at = uri.find("secret=") + 7;
    // The secret ends at the next '&'. If it is the last parameter, find gives npos and the
    // oversized count makes substr take the rest.
    const auto secret = text::hex_decode(uri.substr(secret_at, uri.find('&', secret_at) - secret_at)).value();
    zuvo::testing::PairingTestPhone phone(crypto::parse_public_key_hex(key).value(), test_phone_secret);
    // Derived from the secret in the QR code, so the offer shows that the phone has read it.
    const SecretBytes session_id = protocol::pairing_session_id(secret);
    peer->publish(crypto::signed_event_json(
        phone.send(protocol::Offer{text::hex_encode(session_id.bytes()), 1, std::nullopt})));

    const auto code =
        wait_for_status([](const auto& s) { return std::holds_alternative<records::PairingCode>(s); });
    EXPECT_FALSE(std::get<records::PairingCode>(code).code_entry);
    // False confirms the comparison: the account is sent after it.
    ASSERT_TRUE(pairing_decide(*pairing, task_pairing_id, false));
    // The account is the second EVENT frame, so both must have arrived before sent[1] is read.
    ASSERT_TRUE(wait_for_frames("EVENT", 2));
    const auto sent = zuvo::testing::frames_named(peer->frames(), "EVENT");
    const auto account = phone.open(json::read_value<crypto::SignedEvent>(sent[1].at(1)).value());
    // The payload names the relay by its https origin, although the QR code gives a wss address.
    const std::string expected_account =
        R"({"relayUrl":"https://127.0.0.1:)" + std::to_string(relay->port()) + R"(","pubkey":")" + viewer +
        R"(","nsec":")" + zuvo::testing::IdentityFixture::nsec_of(5) + R"("})";
    EXPECT_EQ(account, protocol::PairingMessage(
                           protocol::Payload{protocol::PayloadType::Custom, SecretBytes(expected_account)}));
    // Sending the account is not enough; the status stays at transferring until the phone reports
    // completion.
    EXPECT_EQ(pairing_read_status(*pairing, task_pairing_id),
              records::PairingStatus(records::PairingTransferring{}));

    peer->publish(crypto::signed_event_json(phone.send(protocol::Complete{true})));
    wait_for_end();
    EXPECT_EQ(pairing_read_status(*pairing, task_pairing_id),
              records::PairingStatus(records::PairingComplete{}));
}

TEST_F(PairingTaskTest, AnotherSignedInAccountEndsTheTaskWithAnError) {
    std::string upper = zuvo::testing::IdentityFixture::public_key_of(5);
    // The upper-case key passes the request check but differs as text from the signed-in account's
    // key, which is enough to count as another account. The unsigned char parameter matters
    // because toupper is undefined for negative values.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    start_pairing(upper);
    wait_for_end();
    EXPECT_EQ(
        pairing_read_status(*pairing, task_pairing_id),
        records::PairingStatus(records::PairingError{"The active account changed. Reopen Pair mobile."}));
    // The account is checked before any network use, so the relay saw no request.
    EXPECT_TRUE(relay->requests().empty());
}

TEST_F(PairingTaskTest, ACancelDuringSetupEndsTheTaskAtOnce) {
    relay->set_default_reply(ScriptedReply::never_answer());
    start_pairing(zuvo::testing::IdentityFixture::public_key_of(5));
    // Makes sure the cancel lands in the middle of setup and not before the task has reached the
    // relay.
    relay->wait_for_requests(1, std::chrono::seconds(10));
    const auto cancelled = pairing_cancel_named(*pairing, task_pairing_id);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->second, records::PairingStatus(records::PairingCancelled{}));
    wait_for_end();
    EXPECT_TRUE(cancelled->first.is_cancelled());
    // No frame was sent, because the session never went live.
    EXPECT_TRUE(peer->frames().empty());
}

TEST_F(PairingTaskTest, SetupThatOutlastsItsLimitTimesOut) {
    relay->set_default_reply(ScriptedReply::never_answer());
    start_pairing(zuvo::testing::IdentityFixture::public_key_of(5));
    relay->wait_for_requests(1, std::chrono::seconds(10));
    // Advancing before the request arrived could move the clock ahead of the task's start, and the
    // limit would then count from the later time and never run out.
    clock.advance(pairing_setup_limit);
    wait_for_end();
    EXPECT_EQ(pairing_read_status(*pairing, task_pairing_id),
              records::PairingStatus(records::PairingError{std::string(setup_timed_out_text)}));
}

}  // namespace
}  // namespace zuvo::app::pairing
