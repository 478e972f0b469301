/*
 * Drives the desktop session through its states by calling its steps directly. The normal path
 * goes from Waiting to Confirming with an offer, to Transferring with a confirmation, to
 * PayloadExchanged with the payload and to Completed with the phone's last message. The other
 * tests leave that path at one point and check both the error and the state left behind, since
 * some refusals let the session go on while others end it. Time moves only when a test advances
 * the manual clock.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "pairing/tests/pairing_fixture.hpp"

namespace zuvo::pairing::test {
namespace {

using State = PairingSessionState;
using Kind = PairingError::Kind;

class PairingSessionTest : public PairingFixture {
protected:
    // The default request id suits tests that never look at it; the rejection repeats the id, so
    // tests that open one pass their own.
    CodeSubmit submission(std::string_view code, std::string request_id = "r") const {
        return CodeSubmit{SecretBytes(code), std::move(request_id)};
    }

    // Call only while a code is stored, since the optional is dereferenced without a check.
    std::string stored_code() const { return std::string(session.stored_desktop_code->view()); }
};

TEST_F(PairingSessionTest, ANewSessionWaitsWithItsLink) {
    EXPECT_EQ(session.state, State::Waiting);
    EXPECT_EQ(session.role, PairingRole::Source);
    EXPECT_EQ(session.relays, std::vector<std::string>{std::string(relay_url)});
    EXPECT_EQ(link.relays, session.relays);
    EXPECT_EQ(link.public_key, session.ephemeral_public_key);
    EXPECT_EQ(link.secret, session.secret);
    EXPECT_EQ(session.session_id, pairing_session_id(session.secret.bytes()));
    // The lifetime of 120 seconds counts on the manual clock, not on the wall clock used for event
    // dates. The clock has not moved since the session was made, so now() is still its start.
    EXPECT_EQ(pairing_expires_at(session), clock.now() + std::chrono::seconds(120));
    testing::FixedRandomSource broken({0}, false);
    PairingSources failing = sources();
    // Only the system source fails here; that alone must stop the session from being made, since
    // its secrets could not be drawn.
    failing.system_random = &broken;
    EXPECT_EQ(pairing_session_new("wss://x", failing).error(), crypto::random_source_failed_text);
}

TEST_F(PairingSessionTest, SasPairingRunsToCompletion) {
    const auto accepted = pairing_on_offer(session, phone->send(offer_for_session())).value();
    EXPECT_FALSE(accepted.desktop_code_mode);
    EXPECT_EQ(accepted.sas, six_digit_text(*session.sas_number));
    EXPECT_EQ(session.state, State::Confirming);
    // The peer is taken from the key that signed the offer.
    EXPECT_EQ(session.peer, phone->public_key);

    const auto confirm = phone->open(pairing_send_sas_confirm(session).value());
    // The transcript is worked out here from its five parts, with the desktop's key before the
    // phone's. The phone has to hash the same parts in the same order to agree.
    const crypto::Digest transcript =
        pairing_transcript_hash(session.secret.bytes(), session.session_id.bytes(),
                                session.ephemeral_public_key, phone->public_key, session.sas_key->bytes());
    EXPECT_EQ(confirm, PairingMessage(SasConfirm{text::hex_encode(transcript)}));
    EXPECT_EQ(session.state, State::Transferring);

    const auto payload =
        pairing_send_payload(session, PayloadType::Custom, SecretBytes(std::string_view("{\"a\":1}")));
    EXPECT_EQ(phone->open(payload.value()),
              PairingMessage(Payload{PayloadType::Custom, SecretBytes(std::string_view("{\"a\":1}"))}));
    EXPECT_EQ(session.state, State::PayloadExchanged);

    EXPECT_TRUE(pairing_on_complete(session, phone->send(Complete{true})).has_value());
    EXPECT_EQ(session.state, State::Completed);
    // Completed is final, so not even an abort is taken any more.
    EXPECT_EQ(pairing_send_abort(session, AbortReason::UserDenied).error(),
              PairingError::unexpected("non-terminal state", "state Completed"));
}

// One confirmation text and whether it should switch the session to desktop-code mode.
struct OfferCase {
    std::string name;
    std::optional<std::string> confirmation;
    bool desktop_code_mode;
};

TEST_F(PairingSessionTest, OnlyTheExactConfirmationTextAsksForTheDesktopCode) {
    // Other versions, capitals and a trailing space are not refused; the offer is accepted and
    // falls back to number comparison.
    const OfferCase cases[] = {
        {"exact", "desktop-code-v1", true},     {"other version", "desktop-code-v2", false},
        {"capitals", "Desktop-Code-V1", false}, {"absent", std::nullopt, false},
        {"longer", "desktop-code-v1 ", false},
    };
    for (const OfferCase& offer_case : cases) {
        // An offer is taken only in Waiting, so each case needs its own session and a phone that
        // knows that session's key.
        auto made = pairing_session_new(std::string(relay_url), sources()).value();
        testing::PairingTestPhone fresh(made.session.ephemeral_public_key, phone_secret_hex);
        const Offer offer{text::hex_encode(made.session.session_id.bytes()), 1, offer_case.confirmation};
        EXPECT_EQ(pairing_on_offer(made.session, fresh.send(offer)).value().desktop_code_mode,
                  offer_case.desktop_code_mode)
            << offer_case.name;
        EXPECT_EQ(made.session.desktop_code_mode, offer_case.desktop_code_mode) << offer_case.name;
    }
}

TEST_F(PairingSessionTest, RefusedOffersLeaveTheSessionWaiting) {
    Offer later = offer_for_session();
    // The session id is right, so the version alone causes the refusal.
    later.version = 2;
    EXPECT_EQ(pairing_on_offer(session, phone->send(later)).error(),
              PairingError::unexpected("version 1", "version 2"));
    Offer wrong_id = offer_for_session();
    // Changes one digit but keeps 64 valid hex digits, so the text decodes and only the comparison
    // can fail.
    wrong_id.session_id[0] = wrong_id.session_id[0] == '0' ? '1' : '0';
    EXPECT_EQ(pairing_on_offer(session, phone->send(wrong_id)).error(), PairingError::session_mismatch());
    // An odd number of digits, letters outside hex and 31 bytes instead of 32 all count as a
    // mismatch, with no separate error for malformed ids.
    for (const std::string& odd : {std::string("abc"), std::string(64, 'g'), std::string(62, '0')}) {
        EXPECT_EQ(pairing_on_offer(session, phone->send(Offer{odd, 1, std::nullopt})).error(),
                  PairingError::session_mismatch());
    }
    EXPECT_EQ(pairing_on_offer(session, phone->send(Complete{true})).error(),
              PairingError::unexpected("offer", "complete"));
    // None of the refusals moved the state or recorded the sender as peer, so a proper offer can
    // still follow.
    EXPECT_EQ(session.state, State::Waiting);
    EXPECT_FALSE(session.peer.has_value());

    std::string upper = text::hex_encode(session.session_id.bytes());
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    // The id is compared as bytes, so capitals are fine here, unlike in the p tag of an event.
    EXPECT_TRUE(pairing_on_offer(session, phone->send(Offer{upper, 1, std::nullopt})).has_value());
    // The offer itself is good, but the session has already left Waiting, so a second one cannot
    // replace the peer.
    EXPECT_EQ(pairing_on_offer(session, phone->send(offer_for_session())).error(),
              PairingError::unexpected("state Waiting", "state Confirming"));
}

TEST_F(PairingSessionTest, AnOfferAtTheEndOfTheLifetimeIsLate) {
    clock.advance(std::chrono::seconds(100));
    // The restart at 100 seconds moves the end to 220. The clock then stands at exactly 220, and
    // the end itself already counts as expired.
    pairing_restart_clock(session);
    clock.advance(std::chrono::seconds(120));
    EXPECT_EQ(pairing_on_offer(session, phone->send(offer_for_session())).error(), PairingError::expired());
    EXPECT_EQ(session.state, State::Waiting);
    // An abort does not look at the lifetime; otherwise a session that ran out could not be closed
    // with the reason Timeout.
    EXPECT_TRUE(pairing_send_abort(session, AbortReason::Timeout).has_value());
}

TEST_F(PairingSessionTest, AnOfferJustBeforeTheEndIsAccepted) {
    // 119 is the last whole second inside the lifetime of 120.
    clock.advance(std::chrono::seconds(119));
    EXPECT_TRUE(pairing_on_offer(session, phone->send(offer_for_session())).has_value());
    clock.advance(std::chrono::seconds(1));
    // Accepting the offer did not extend the lifetime, so the next step fails one second later.
    EXPECT_EQ(pairing_send_sas_confirm(session).error(), PairingError::expired());
}

TEST_F(PairingSessionTest, FiveWrongCodesEndTheSession) {
    accept_offer(true);
    const DesktopCodeSent sent = pairing_send_desktop_code(session).value();
    EXPECT_EQ(phone->open(sent.event), PairingMessage(DesktopCode{}));
    EXPECT_EQ(sent.code.size(), 6u);
    EXPECT_EQ(stored_code(), std::string(sent.code.view()));
    // While a code is stored, no second one can be drawn, so the code on the screen stays the
    // valid one.
    EXPECT_EQ(pairing_send_desktop_code(session).error(), PairingError::not_ready());

    // The code could happen to be 000000, so the wrong one is chosen to differ from it.
    const std::string wrong = sent.code.view() == "000000" ? "000001" : "000000";
    // The remaining count is 5 minus the submissions so far, and reaches 0 with the fifth.
    for (int expected_remaining : {4, 3, 2, 1, 0}) {
        const std::string request = "try-" + std::to_string(expected_remaining);
        const auto answer = pairing_on_code_submit(session, phone->send(submission(wrong, request))).value();
        EXPECT_FALSE(answer.matched);
        // The fifth rejection is still sealed and returned although it ends the session, so the
        // phone learns that no attempts are left.
        EXPECT_EQ(phone->open(answer.event),
                  PairingMessage(CodeRejected{request, static_cast<std::uint8_t>(expected_remaining)}));
    }
    EXPECT_EQ(session.state, State::Aborted);
    // The code is dropped together with the session, and even the right one is refused from here
    // on.
    EXPECT_FALSE(session.stored_desktop_code.has_value());
    EXPECT_EQ(pairing_on_code_submit(session, phone->send(submission(sent.code.view()))).error().kind,
              Kind::Unexpected);
}

TEST_F(PairingSessionTest, TheRightCodeOnTheFourthTryConfirms) {
    accept_offer(true);
    const DesktopCodeSent sent = pairing_send_desktop_code(session).value();
    const std::string wrong = sent.code.view() == "000000" ? "000001" : "000000";
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Code and request id are the same each time, but every send gives a new event with its
        // own id. Otherwise the second would be refused as a duplicate.
        EXPECT_FALSE(pairing_on_code_submit(session, phone->send(submission(wrong))).value().matched);
    }
    // Texts of another length never match, whatever their start.
    EXPECT_FALSE(pairing_on_code_submit(session, phone->send(submission(std::string(sent.code.view()) + "0")))
                     .value()
                     .matched);
    // Three wrong codes and one that is a digit too long make four, so the right code below is the
    // fifth and last submission allowed.
    EXPECT_EQ(session.code_submissions, 4);
    const auto answer = pairing_on_code_submit(session, phone->send(submission(sent.code.view()))).value();
    EXPECT_TRUE(answer.matched);
    // A match answers with the confirmation at once and moves the session to Transferring, with no
    // separate confirming step.
    EXPECT_TRUE(std::holds_alternative<SasConfirm>(phone->open(answer.event)));
    EXPECT_EQ(session.state, State::Transferring);
    EXPECT_FALSE(session.stored_desktop_code.has_value());
}

TEST_F(PairingSessionTest, ASubmissionDeliveredTwiceCountsOnce) {
    accept_offer(true);
    ASSERT_TRUE(pairing_send_desktop_code(session).has_value());
    // The event is kept in a variable so that the very same one, with the same id, can be handed
    // over twice, as a relay might do.
    const crypto::SignedEvent event =
        phone->send(submission(stored_code() == "000000" ? "000001" : "000000"));
    ASSERT_TRUE(pairing_on_code_submit(session, event).has_value());
    EXPECT_EQ(pairing_on_code_submit(session, event).error(),
              PairingError::unexpected("new event", "duplicate event id"));
    // A repeated delivery must not use up one of the five attempts.
    EXPECT_EQ(session.code_submissions, 1);
}

TEST_F(PairingSessionTest, CodeSubmissionsNeedAStoredCodeAndThePeer) {
    accept_offer(true);
    // The mode alone is not enough: until a code has been sent there is nothing to compare with.
    EXPECT_EQ(pairing_on_code_submit(session, phone->send(submission("123456"))).error(),
              PairingError::not_ready());
    ASSERT_TRUE(pairing_send_desktop_code(session).has_value());
    testing::PairingTestPhone stranger(session.ephemeral_public_key, other_secret_hex);
    // The stranger submits the right code, so only its key can be the reason for the refusal.
    EXPECT_EQ(pairing_on_code_submit(session, stranger.send(submission(stored_code()))).error().kind,
              Kind::ProtocolViolation);
    // Neither refusal costs an attempt, so a stranger cannot use them up for the phone.
    EXPECT_EQ(session.code_submissions, 0);
}

TEST_F(PairingSessionTest, AbortsFromThePhoneNeedItsKey) {
    // Before an offer there is no key to hold the sender against, so anyone who saw the link could
    // otherwise end the session.
    EXPECT_EQ(pairing_on_abort(session, phone->send(Abort{AbortReason::UserDenied})).error(),
              PairingError::protocol_violation("cannot accept abort before peer is known"));
    accept_offer(false);
    // A message of another type is refused without ending the session, which is why the real abort
    // below still works.
    EXPECT_EQ(pairing_on_abort(session, phone->send(Complete{true})).error(),
              PairingError::unexpected("abort", "complete"));
    EXPECT_EQ(pairing_on_abort(session, phone->send(Abort{AbortReason::SasMismatch})).value(),
              AbortReason::SasMismatch);
    EXPECT_EQ(session.state, State::Aborted);
}

TEST_F(PairingSessionTest, AbortingBeforeThePeerIsKnownSendsNothing) {
    // The call succeeds with an empty optional: the session ends, but there is no peer to seal an
    // event for.
    EXPECT_EQ(pairing_send_abort(session, AbortReason::UserDenied).value(), std::nullopt);
    EXPECT_EQ(session.state, State::Aborted);
    EXPECT_EQ(pairing_send_abort(session, AbortReason::UserDenied).error(),
              PairingError::unexpected("non-terminal state", "state Aborted"));
}

TEST_F(PairingSessionTest, AbortingAfterTheOfferTellsThePhone) {
    accept_offer(false);
    const auto sent = pairing_send_abort(session, AbortReason::UserDenied).value();
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(phone->open(*sent), PairingMessage(Abort{AbortReason::UserDenied}));
    EXPECT_EQ(session.state, State::Aborted);
}

TEST_F(PairingSessionTest, AFailedCompletionAbortsTheSession) {
    accept_offer(false);
    ASSERT_TRUE(pairing_send_sas_confirm(session).has_value());
    // Arriving before the payload was sent, the completion is refused but leaves the session as it
    // was, so the payload can still go out.
    EXPECT_EQ(pairing_on_complete(session, phone->send(Complete{true})).error(),
              PairingError::unexpected("state PayloadExchanged", "state Transferring"));
    ASSERT_TRUE(
        pairing_send_payload(session, PayloadType::Custom, SecretBytes(std::string_view("x"))).has_value());
    // A failure report gives an error and also moves the session to Aborted, unlike the refusal
    // for the wrong state above.
    EXPECT_EQ(pairing_on_complete(session, phone->send(Complete{false})).error(),
              PairingError::unexpected("complete(success=true)", "complete(success=false)"));
    EXPECT_EQ(session.state, State::Aborted);
}

TEST_F(PairingSessionTest, StepsOutOfOrderAreRefused) {
    EXPECT_EQ(pairing_send_sas_confirm(session).error(),
              PairingError::unexpected("state Confirming", "state Waiting"));
    EXPECT_EQ(pairing_send_desktop_code(session).error(),
              PairingError::unexpected("state Confirming", "state Waiting"));
    EXPECT_EQ(pairing_send_payload(session, PayloadType::Custom, SecretBytes(std::string_view("x"))).error(),
              PairingError::unexpected("state Transferring", "state Waiting"));
    accept_offer(false);
    // The state is right now, but the offer did not ask for desktop-code mode, so no code may be
    // sent.
    EXPECT_EQ(pairing_send_desktop_code(session).error(), PairingError::not_ready());
    // The role is set by hand while the state is Confirming, so the role is the only thing wrong.
    session.role = PairingRole::Target;
    EXPECT_EQ(pairing_send_sas_confirm(session).error(),
              PairingError::unexpected("role Source", "role Target"));
}

TEST(PairingRestartClockTest, ARestartOutsideWaitingStopsTheProgram) {
    // This test stands outside the fixture and brings its own sources. The session works through
    // pointers to them, so they are declared first and outlive it.
    testing::ManualClock clock;
    testing::SeededRandomSource random(3);
    auto made =
        pairing_session_new("wss://x", {&clock, [] { return std::uint64_t{0}; }, &random, &random}).value();
    made.session.state = PairingSessionState::Confirming;
    // Restarting in another state would lengthen a pairing already under way, so it ends the
    // process instead of returning an error. The statement runs in a child process, and the empty
    // pattern accepts any output.
    EXPECT_DEATH(pairing_restart_clock(made.session), "");
}

}  // namespace
}  // namespace zuvo::pairing::test
