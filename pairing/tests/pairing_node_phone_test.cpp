/*
 * Runs whole pairings between the desktop session and a phone written in JavaScript, so that the
 * two implementations check each other. Requests go to the phone as lines of JSON, and its answers
 * carry signed events that are fed to the session. Events from the session go back to the phone to
 * be opened. The phone's messages are often made ahead in one run and handed over later, when the
 * session has reached the state that takes them.
 */
#include <gtest/gtest.h>

#include "core/crypto/signed_event_record.hpp"
#include "core/json/json.hpp"
#include "core/json/parse.hpp"
#include "pairing/tests/pairing_fixture.hpp"
#include "testing/node_judge.hpp"

// The desktop's session against the phone of testing/node/pairing_phone.mjs, which knows only the
// link, its own key and the protocol.
namespace zuvo::pairing::test {
namespace {

// Holds characters that are easily damaged on the way: a two-byte letter, escaped quotes and the
// line separator U+2028. The text is itself JSON but travels as a string inside the message, so
// its quotes and backslashes are escaped a second time.
constexpr std::string_view account_text =
    "{\"nsec\":\"nsec1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqsmhltgl\",\"name\":\"Zo\xC3\xAB "
    "\\\"q\\\" "
    "\xE2\x80\xA8\",\"relay\":\"wss://relay.zuvo.test\"}";

class PairingNodePhoneTest : public PairingFixture {
protected:
    // Every request carries the link and the phone's secret, so a later run can open or seal
    // events of the same pairing. The link is read at call time, which matters once a test swaps
    // it.
    nlohmann::json request(std::string_view op) const {
        return {{"op", op}, {"link", pairing_link_uri(link)}, {"phone", std::string(phone_secret_hex)}};
    }

    // Runs the requests through the phone and reads each answer as JSON.
    static std::vector<nlohmann::json> ask_phone(const std::vector<nlohmann::json>& requests) {
        std::vector<std::string> lines;
        for (const nlohmann::json& line : requests) {
            // dump() without an indent writes no line breaks and escapes those inside strings, so
            // each request stays on one line.
            lines.push_back(line.dump());
        }
        std::vector<nlohmann::json> answers;
        for (const std::string& answer : testing::run_node_judge("pairing_phone.mjs", lines)) {
            auto parsed = json::parse(answer);
            // An EXPECT is used because an ASSERT cannot return from a function with a result. A
            // bad answer becomes a null value, which keeps the later answers at their positions.
            EXPECT_TRUE(parsed.has_value()) << answer;
            answers.push_back(parsed.value_or(nlohmann::json()));
        }
        return answers;
    }

    // Throws when the answer has no event, which fails the running test.
    static crypto::SignedEvent event_of(const nlohmann::json& answer) {
        return json::read_value<crypto::SignedEvent>(answer.at("event")).value();
    }

    nlohmann::json opening(const crypto::SignedEvent& event) const {
        nlohmann::json line = request("open");
        line["event"] = crypto::signed_event_json(event);
        return line;
    }

    nlohmann::json sending(nlohmann::json message) const {
        nlohmann::json line = request("send");
        line["message"] = std::move(message);
        return line;
    }

    // The phone's view of the confirmation and the account: the transcript it derived itself must
    // be the one the desktop sent, and the payload the exact account text.
    void expect_phone_receives_account(const crypto::SignedEvent& confirm, const crypto::SignedEvent& payload,
                                       const std::string& transcript) {
        // Both events go in one run, and the answers come back in the order of the requests.
        const auto answers = ask_phone({opening(confirm), opening(payload)});
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0]["message"],
                  (nlohmann::json{{"type", "sas-confirm"}, {"transcript_hash", transcript}}));
        EXPECT_EQ(answers[1]["message"]["type"], "payload");
        EXPECT_EQ(answers[1]["message"]["payload_type"], "custom");
        EXPECT_EQ(answers[1]["message"]["payload"], std::string(account_text));
    }
};

TEST_F(PairingNodePhoneTest, SasPairingReachesThePayloadOnBothSides) {
    nlohmann::json offer = request("offer");
    // The completion is sealed before the session has even seen the offer. That works because the
    // phone needs only the link and its own key; the event is held back until the payload has been
    // sent.
    const auto first = ask_phone({offer, sending({{"type", "complete"}, {"success", true}})});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]["sessionId"], text::hex_encode(session.session_id.bytes()));

    const OfferAccepted accepted = pairing_on_offer(session, event_of(first[0])).value();
    EXPECT_FALSE(accepted.desktop_code_mode);
    // Each side derived this number by itself, so equality shows that the shared secret and the
    // derivation agree.
    EXPECT_EQ(accepted.sas, first[0]["sas"]);
    const crypto::SignedEvent confirm = pairing_send_sas_confirm(session).value();
    const crypto::SignedEvent payload =
        pairing_send_payload(session, PayloadType::Custom, SecretBytes(account_text)).value();
    expect_phone_receives_account(confirm, payload, first[0]["transcript"]);

    // Completion is accepted only after the payload was sent, so this must come last.
    EXPECT_TRUE(pairing_on_complete(session, event_of(first[1])).has_value());
    EXPECT_EQ(session.state, PairingSessionState::Completed);
}

TEST_F(PairingNodePhoneTest, DesktopCodePairingReachesThePayloadOnBothSides) {
    nlohmann::json offer = request("offer");
    offer["confirmation"] = "desktop-code-v1";
    const auto first = ask_phone({offer});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(pairing_on_offer(session, event_of(first[0])).value().desktop_code_mode);
    const DesktopCodeSent sent = pairing_send_desktop_code(session).value();
    const std::string code(sent.code.view());

    // One run opens the code event and prepares three replies. The first code has seven
    // characters, so it can never equal the six-digit one. The answers are used by position: 1 is
    // the wrong code, 2 the right one and 3 the completion.
    const auto second = ask_phone(
        {opening(sent.event), sending({{"type", "code-submit"}, {"code", "999999x"}, {"request_id", "a"}}),
         sending({{"type", "code-submit"}, {"code", code}, {"request_id", "b"}}),
         sending({{"type", "complete"}, {"success", true}})});
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0]["message"], (nlohmann::json{{"type", "desktop-code"}}));

    const CodeSubmitAnswer rejected = pairing_on_code_submit(session, event_of(second[1])).value();
    EXPECT_FALSE(rejected.matched);
    const CodeSubmitAnswer matched = pairing_on_code_submit(session, event_of(second[2])).value();
    ASSERT_TRUE(matched.matched);
    const crypto::SignedEvent payload =
        pairing_send_payload(session, PayloadType::Custom, SecretBytes(account_text)).value();
    // The answer to the matching code is itself the confirmation with the transcript, so this test
    // never calls pairing_send_sas_confirm.
    expect_phone_receives_account(matched.event, payload, first[0]["transcript"]);

    // The earlier rejection is opened last and must still name request a, with 4 of 5 attempts
    // left.
    const auto rejection = ask_phone({opening(rejected.event)});
    ASSERT_EQ(rejection.size(), 1u);
    EXPECT_EQ(rejection[0]["message"],
              (nlohmann::json{{"type", "code-rejected"}, {"request_id", "a"}, {"remaining_attempts", 4}}));
    EXPECT_TRUE(pairing_on_complete(session, event_of(second[3])).has_value());
}

TEST_F(PairingNodePhoneTest, AbortsTravelBothWays) {
    // The reason made_up is not one the protocol knows; the session must still abort and report
    // Unknown.
    const auto first = ask_phone({request("offer"), sending({{"type", "abort"}, {"reason", "made_up"}})});
    ASSERT_EQ(first.size(), 2u);
    ASSERT_TRUE(pairing_on_offer(session, event_of(first[0])).has_value());
    EXPECT_EQ(pairing_on_abort(session, event_of(first[1])).value(), AbortReason::Unknown);

    // An abort is final, so the other direction needs a new session. Session and link are swapped
    // together, because request() builds from the link and the phone would otherwise address the
    // old key.
    auto again = pairing_session_new(std::string(relay_url), sources()).value();
    std::swap(session, again.session);
    std::swap(link, again.link);
    const auto offer = ask_phone({request("offer")});
    ASSERT_TRUE(pairing_on_offer(session, event_of(offer.at(0))).has_value());
    const auto abort = pairing_send_abort(session, AbortReason::UserDenied).value();
    // The outer result says the abort worked, the inner optional that there is an event to send.
    // There is one here because the offer made the peer known.
    ASSERT_TRUE(abort.has_value());
    EXPECT_EQ(ask_phone({opening(*abort)}).at(0)["message"],
              (nlohmann::json{{"type", "abort"}, {"reason", "user_denied"}}));
}

}  // namespace
}  // namespace zuvo::pairing::test
