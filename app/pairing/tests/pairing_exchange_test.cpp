#include "app/pairing/pairing_exchange.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/text/hex.hpp"
#include "pairing/crypto/pairing_derivations.hpp"
#include "pairing/session/pairing_steps.hpp"
#include "testing/manual_clock.hpp"
#include "testing/pairing_test_phone.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::app::pairing {
namespace {

namespace protocol = zuvo::pairing;

constexpr std::string_view account_text = "{\"nsec\":\"nsec1example\",\"relay\":\"wss://relay.zuvo.test\"}";

class PairingExchangeTest : public ::testing::Test {
protected:
    PairingExchangeTest() {
        auto made = protocol::pairing_session_new(
                        "wss://relay.zuvo.test",
                        {&clock, [] { return std::uint64_t{1'700'000'000}; }, &random, &random})
                        .value();
        exchange.session = std::move(made.session);
        exchange.account_payload = SecretBytes(account_text);
        phone.emplace(exchange.session.ephemeral_public_key,
                      "7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a");
    }

    crypto::SignedEvent offer(std::optional<std::string> confirmation = std::nullopt) {
        return phone->send(protocol::Offer{text::hex_encode(exchange.session.session_id.bytes()), 1,
                                           std::move(confirmation)});
    }

    // Takes the offer in desktop-code mode and answers the code the desktop shows.
    std::string offer_desktop_code() {
        const PairingReaction reaction = pairing_handle_event(exchange, offer("desktop-code-v1")).value();
        EXPECT_EQ(reaction.events.size(), 1u);
        EXPECT_EQ(phone->open(reaction.events.at(0)), protocol::PairingMessage(protocol::DesktopCode{}));
        const auto& code = std::get<records::PairingCode>(*reaction.status);
        EXPECT_TRUE(code.code_entry);
        return code.code;
    }

    crypto::SignedEvent submit(std::string_view code) {
        return phone->send(protocol::CodeSubmit{SecretBytes(code), "r"});
    }

    void expect_account_sent(const PairingReaction& reaction) {
        ASSERT_EQ(reaction.events.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<protocol::SasConfirm>(phone->open(reaction.events[0])));
        EXPECT_EQ(phone->open(reaction.events[1]),
                  protocol::PairingMessage(
                      protocol::Payload{protocol::PayloadType::Custom, SecretBytes(account_text)}));
        EXPECT_EQ(reaction.status, records::PairingStatus(records::PairingTransferring{}));
        EXPECT_FALSE(exchange.account_payload.has_value());
    }

    testing::ManualClock clock;
    testing::SeededRandomSource random{11};
    PairingExchange exchange;
    std::optional<testing::PairingTestPhone> phone;
};

TEST_F(PairingExchangeTest, ComparedCodesLeadToTheAccountOnConfirmation) {
    const PairingReaction shown = pairing_handle_event(exchange, offer()).value();
    EXPECT_TRUE(shown.events.empty());
    EXPECT_EQ(shown.status, records::PairingStatus(records::PairingCode{
                                protocol::six_digit_text(*exchange.session.sas_number), false}));
    expect_account_sent(pairing_confirm_transfer(exchange).value());
    EXPECT_EQ(pairing_confirm_transfer(exchange).error(), confirmation_expired_text);

    const PairingReaction done =
        pairing_handle_event(exchange, phone->send(protocol::Complete{true})).value();
    EXPECT_TRUE(done.events.empty());
    EXPECT_EQ(done.status, records::PairingStatus(records::PairingComplete{}));
}

TEST_F(PairingExchangeTest, TheRightCodeOnTheFourthTrySendsTheAccount) {
    const std::string code = offer_desktop_code();
    EXPECT_EQ(pairing_confirm_transfer(exchange).error(), enter_code_on_phone_text);
    const std::string wrong = code == "000000" ? "000001" : "000000";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const PairingReaction rejected = pairing_handle_event(exchange, submit(wrong)).value();
        ASSERT_EQ(rejected.events.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<protocol::CodeRejected>(phone->open(rejected.events[0])));
        EXPECT_FALSE(rejected.status.has_value());
    }
    expect_account_sent(pairing_handle_event(exchange, submit(code)).value());
}

TEST_F(PairingExchangeTest, TheFifthWrongCodeEndsThePairing) {
    const std::string code = offer_desktop_code();
    const std::string wrong = code == "000000" ? "000001" : "000000";
    for (int attempt = 0; attempt < 4; ++attempt) {
        ASSERT_FALSE(pairing_handle_event(exchange, submit(wrong)).value().status.has_value());
    }
    const PairingReaction last = pairing_handle_event(exchange, submit(wrong)).value();
    EXPECT_EQ(phone->open(last.events.at(0)), protocol::PairingMessage(protocol::CodeRejected{"r", 0}));
    EXPECT_EQ(last.status, records::PairingStatus(records::PairingError{std::string(too_many_codes_text)}));
    EXPECT_TRUE(exchange.account_payload.has_value());
}

TEST_F(PairingExchangeTest, ASubmissionDeliveredTwiceIsIgnoredTheSecondTime) {
    const std::string code = offer_desktop_code();
    const crypto::SignedEvent event = submit(code == "000000" ? "000001" : "000000");
    ASSERT_EQ(pairing_handle_event(exchange, event).value().events.size(), 1u);
    const PairingReaction again = pairing_handle_event(exchange, event).value();
    EXPECT_TRUE(again.events.empty());
    EXPECT_FALSE(again.status.has_value());
    EXPECT_EQ(exchange.session.code_submissions, 1);
}

TEST_F(PairingExchangeTest, PhoneAbortsAndFailuresReachThePersonAsTexts) {
    const crypto::SignedEvent early_abort = phone->send(protocol::Abort{protocol::AbortReason::UserDenied});
    const PairingReaction ignored = pairing_handle_event(exchange, early_abort).value();
    EXPECT_TRUE(ignored.events.empty());
    EXPECT_FALSE(ignored.status.has_value());
    ASSERT_TRUE(pairing_handle_event(exchange, offer()).has_value());
    EXPECT_EQ(
        pairing_handle_event(exchange, phone->send(protocol::Abort{protocol::AbortReason::Timeout})).error(),
        cancelled_on_phone_text);
}

TEST_F(PairingExchangeTest, AFailedSaveOnThePhoneIsReported) {
    ASSERT_TRUE(pairing_handle_event(exchange, offer()).has_value());
    ASSERT_TRUE(pairing_confirm_transfer(exchange).has_value());
    EXPECT_EQ(pairing_handle_event(exchange, phone->send(protocol::Complete{false})).error(),
              phone_could_not_save_text);
}

TEST_F(PairingExchangeTest, TheAccountGoesOutOnce) {
    ASSERT_TRUE(pairing_handle_event(exchange, offer()).has_value());
    exchange.account_payload.reset();
    EXPECT_EQ(pairing_confirm_transfer(exchange).error(), code_already_used_text);
}

TEST_F(PairingExchangeTest, ALateOfferIsIgnored) {
    clock.advance(std::chrono::seconds(120));
    const PairingReaction late = pairing_handle_event(exchange, offer()).value();
    EXPECT_TRUE(late.events.empty());
    EXPECT_FALSE(late.status.has_value());
    EXPECT_EQ(exchange.session.state, protocol::PairingSessionState::Waiting);
}

}  // namespace
}  // namespace zuvo::app::pairing
