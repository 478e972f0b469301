/*
 * Covers the layer between messages and signed events: sealing for the peer, opening what the
 * phone sent, and the checks an event must pass first. The phone helper signs properly even when
 * the content or tags are wrong, so each test reaches exactly the check it is about. Several tests
 * work on a session that has accepted no offer, which shows which steps need a recorded peer and
 * which do not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "pairing/tests/pairing_fixture.hpp"

namespace zuvo::pairing::test {
namespace {

using Kind = PairingError::Kind;

class PairingSealingTest : public PairingFixture {};

TEST_F(PairingSealingTest, SealedEventsNameThePeerAndOpenForIt) {
    // Sealing encrypts to the peer's key, and there is none until an offer has been accepted.
    EXPECT_EQ(pairing_seal_message(session, DesktopCode{}).error(),
              PairingError::protocol_violation("no peer pubkey set"));
    accept_offer(false);
    // Sealed events may be dated up to 30 seconds back. With the time at 10, a plain unsigned
    // subtraction of more than 10 would wrap to a huge date, which the upper bound below would
    // catch.
    unix_now = 10;
    // The date offset can differ from event to event, so a single round could miss a bad one.
    for (int round = 0; round < 40; ++round) {
        const crypto::SignedEvent event = pairing_seal_message(session, Complete{true}).value();
        EXPECT_LE(event.created_at, 10u);
        EXPECT_EQ(event.kind, 24134);
        EXPECT_EQ(event.pubkey, session.ephemeral_public_key_hex);
        EXPECT_EQ(event.tags, (std::vector<crypto::Tag>{{"p", phone->public_key_hex}}));
        EXPECT_TRUE(crypto::verify_signed_event(event));
        EXPECT_EQ(phone->open(event), PairingMessage(Complete{true}));
    }
    unix_now = 1'700'000'000;
    const auto dated = pairing_seal_message(session, Complete{true}).value().created_at;
    // At an ordinary time the date lies between 1,699,999,970 and 1,700,000,000, never in the
    // future.
    EXPECT_GE(dated, 1'700'000'000u - 30);
    EXPECT_LE(dated, 1'700'000'000u);
}

TEST_F(PairingSealingTest, ContentLengthIsCheckedBeforeAnyDecryption) {
    // Kind and p tag are right and the signature is real, so only the content can be at fault.
    const auto opened_length = [this](std::size_t length) {
        // Base64 letters of the right length that no key opens.
        return pairing_open_message(
            session, phone->sign(24134, {{"p", session.ephemeral_public_key_hex}}, std::string(length, 'A')));
    };
    // Both limits are inclusive: 131 and 87,473 fail on length alone, while 132 and 87,472 get as
    // far as decryption and fail there. The different error kinds show which check answered.
    EXPECT_EQ(opened_length(131).error(),
              PairingError::unexpected("NIP-44 content (132–87472 chars)", "131 chars"));
    EXPECT_EQ(opened_length(87'473).error(),
              PairingError::unexpected("NIP-44 content (132–87472 chars)", "87473 chars"));
    EXPECT_EQ(opened_length(132).error().kind, Kind::Nip44Failed);
    EXPECT_EQ(opened_length(87'472).error().kind, Kind::Nip44Failed);
}

TEST_F(PairingSealingTest, OpeningRefusesTextsThatAreNotMessages) {
    // The text decrypts well but lacks the success member, so the fault is reported as JSON.
    EXPECT_EQ(pairing_open_message(session, phone->send_text("{\"type\":\"complete\"}")).error().kind,
              Kind::JsonFailed);
    // Bytes that are not UTF-8 are reported as a decryption fault, before any JSON is read.
    EXPECT_EQ(pairing_open_message(session, phone->send_text("\xff\xfe")).error().kind, Kind::Nip44Failed);
    // Opening works without a recorded peer, as it must for the first offer.
    EXPECT_EQ(pairing_open_message(session, phone->send(Abort{AbortReason::Timeout})).value(),
              PairingMessage(Abort{AbortReason::Timeout}));
}

TEST_F(PairingSealingTest, VerificationChecksInItsOrder) {
    const std::string own = session.ephemeral_public_key_hex;
    const auto verified = [this](const crypto::SignedEvent& event) {
        return pairing_verify_event(session, event);
    };
    const crypto::SignedEvent good = phone->send(Complete{true});
    EXPECT_TRUE(verified(good).has_value());

    crypto::SignedEvent changed = good;
    // The id is a hash over the content, so the altered content no longer fits it, and this is
    // reported before the signature is looked at.
    changed.content += "A";
    EXPECT_EQ(verified(changed).error(),
              PairingError::protocol_violation("event verification failed: Invalid event ID"));
    crypto::SignedEvent forged = good;
    // The signature is not part of the id, so the id still fits and only the signature check can
    // fail. The changed digit is still valid hex.
    forged.sig[0] = forged.sig[0] == '0' ? '1' : '0';
    EXPECT_EQ(verified(forged).error(),
              PairingError::protocol_violation("event verification failed: Invalid signature"));

    EXPECT_EQ(verified(phone->sign(1, {{"p", own}}, "x")).error(),
              PairingError::unexpected("kind 24134", "kind 1"));
    const PairingError not_ours =
        PairingError::protocol_violation("event p-tag does not match our ephemeral pubkey");
    // The key in the tag is compared as text, so the same key in capitals does not count as ours.
    std::string upper = own;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(verified(phone->sign(24134, {{"p", upper}}, "x")).error(), not_ours);
    // A p tag without a value must be passed over without reading past its end, and our key under
    // another tag name does not help.
    EXPECT_EQ(verified(phone->sign(24134, {{"p"}, {"e", own}}, "x")).error(), not_ours);
    EXPECT_EQ(verified(phone->sign(24134, {}, "x")).error(), not_ours);
    // The p tag need not come first and may carry further fields after the key.
    EXPECT_TRUE(verified(phone->sign(24134, {{"e", "1"}, {"p", own, "wss://x"}}, "x")).has_value());

    // The id is entered by hand, so the duplicate check is tested without running a whole step.
    session.seen_event_ids.insert(verified_event_id(good));
    EXPECT_EQ(verified(good).error(), PairingError::unexpected("new event", "duplicate event id"));
}

TEST_F(PairingSealingTest, OnlyTheRecordedPeerPassesOnceThereIsOne) {
    testing::PairingTestPhone stranger(session.ephemeral_public_key, other_secret_hex);
    // With no peer recorded, any properly signed event addressed to the session passes; accepting
    // the offer then binds the session to the key that signed it.
    EXPECT_TRUE(pairing_verify_peer_event(session, stranger.send(Complete{true})).has_value());
    accept_offer(false);
    EXPECT_TRUE(pairing_verify_peer_event(session, phone->send(Complete{true})).has_value());
    // The event is as valid as before; only its author is now wrong.
    EXPECT_EQ(pairing_verify_peer_event(session, stranger.send(Complete{true})).error(),
              PairingError::protocol_violation("event from " + stranger.public_key_hex + " but expected " +
                                               phone->public_key_hex));
}

TEST_F(PairingSealingTest, SignsAnyEventWithTheSessionKey) {
    // Without a given time the event takes the current one exactly, unlike sealed events, which
    // may be dated back. No peer is needed either.
    const auto now = pairing_sign_event(session, {std::nullopt, 22242, {{"challenge", "c"}}, ""}).value();
    EXPECT_EQ(now.created_at, 1'700'000'000u);
    EXPECT_EQ(now.pubkey, session.ephemeral_public_key_hex);
    EXPECT_TRUE(crypto::verify_signed_event(now));
    // A given time is kept as it is.
    EXPECT_EQ(pairing_sign_event(session, {5, 22242, {}, "x"}).value().created_at, 5u);
    EXPECT_EQ(session.state, PairingSessionState::Waiting);
}

}  // namespace
}  // namespace zuvo::pairing::test
