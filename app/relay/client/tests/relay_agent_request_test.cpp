/*
 * Checks two steps that sit around an agent's request to the relay. relay_agent_request posts a
 * filter and turns the status and body into a parsed value, a rate-limit marker or an error text,
 * with the parsing left to a reader the caller supplies. verify_relay_http_event compares an
 * event's pubkey with the signer's key and then hands the event to a signature check. Both run on
 * the test signer, so no identity host is needed.
 */
#include <gtest/gtest.h>

#include "app/relay/client/relay_agent_request.hpp"
#include "app/relay/client/relay_authenticated_request.hpp"
#include "app/relay/client/verify_relay_http_event.hpp"
#include "testing/app/relay_fixture.hpp"

namespace zuvo::app::relay {
namespace {

using testing::KeySigner;
using testing::run_to_end;
using zuvo::testing::ScriptedReply;

// Stands in for the memory reply reader: the body's length, or a failure for "bad".
std::expected<std::size_t, std::string> measure_reply(std::string_view body) {
    // The failure text equals the one expected for statuses 204 and 500, so those rows show that
    // the caller sees one text for a failed read, whether the reader or the status caused it.
    if (body == "bad") {
        return std::unexpected("Memory read failed");
    }
    return body.size();
}

using RelayAgentRequestTest = testing::RelayClientTest;

TEST_F(RelayAgentRequestTest, StatusDecidesTheOutcome) {
    using Outcome = std::variant<std::size_t, RelayRateLimited, std::string>;
    struct Case {
        ScriptedReply reply;
        Outcome outcome;
    };
    // A 200 goes to the reader: [1,2] is five bytes, hence 5. A 204 is a success in HTTP but still
    // a failure here. The size limit is inclusive: a body of exactly 2 MiB passes, and one byte
    // more is refused from the declared length, as that reply has an empty body.
    const std::vector<Case> cases = {
        {ScriptedReply::with_body(200, "[1,2]"), std::size_t{5}},
        {ScriptedReply::with_body(200, "bad"), std::string("Memory read failed")},
        {ScriptedReply::with_body(429, R"({"message":"slow down"})"), RelayRateLimited{}},
        {ScriptedReply::with_body(401, ""), std::string("MemoryDenied")},
        {ScriptedReply::with_body(403, "no"), std::string("MemoryDenied")},
        {ScriptedReply::with_body(204, ""), std::string("Memory read failed")},
        {ScriptedReply::with_body(500, "[]"), std::string("Memory read failed")},
        {ScriptedReply::with_body(200, std::string(relay_response_limit_2_mib, ' ')),
         relay_response_limit_2_mib},
        {ScriptedReply::declaring_length(relay_response_limit_2_mib + 1, ""),
         std::string("Relay response is too large")},
    };
    const auto url = *url::Url::parse(relay->url("/query"));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(index);
        relay->enqueue(cases[index].reply);
        const Outcome outcome = run_to_end(
            relay_agent_request(*client, url, nlohmann::json{{"kinds", {30078}}, {"#d", {"memory"}}},
                                std::make_shared<KeySigner>(), measure_reply));
        EXPECT_EQ(outcome, cases[index].outcome);
    }
    // The single filter is wrapped in an array, and its keys come out sorted because
    // nlohmann::json keeps objects ordered, so #d precedes kinds although it was given second.
    const auto sent = relay->requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, R"([{"#d":["memory"],"kinds":[30078]}])");
    EXPECT_TRUE(sent.header("Authorization"));
}

TEST(VerifyRelayHttpEventTest, OnlyTheSignedInKeyWithAGoodSignaturePasses) {
    const std::string key = *crypto::public_key_hex(KeySigner::secret_key());
    // The same key in upper-case hex; the comparison is by exact text, so this spelling is
    // refused.
    std::string upper = key;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    int checks = 0;
    // Counts its calls and does no cryptography. Calling value() on an array would throw, so it
    // depends on the pubkey test having turned such events away first.
    const OutgoingSignatureCheck check =
        [&checks](const nlohmann::json& event) -> std::expected<void, std::string> {
        ++checks;
        if (event.value("sig", "") != "good") {
            return std::unexpected("Invalid outgoing signature");
        }
        return {};
    };
    struct Case {
        nlohmann::json event;
        std::expected<void, std::string> result;
        int checks;
    };
    // The last column is the number of signature checks: 1 once the pubkey matches, 0 when it is
    // in the wrong case, absent, a number, or the event is an array. The error text is the same
    // either way, so the count is what tells the two refusals apart.
    const std::vector<Case> cases = {
        {{{"pubkey", key}, {"sig", "good"}}, {}, 1},
        {{{"pubkey", key}, {"sig", "bad"}}, std::unexpected("Invalid outgoing signature"), 1},
        {{{"pubkey", upper}, {"sig", "good"}}, std::unexpected("Invalid outgoing signature"), 0},
        {{{"sig", "good"}}, std::unexpected("Invalid outgoing signature"), 0},
        {{{"pubkey", 7}, {"sig", "good"}}, std::unexpected("Invalid outgoing signature"), 0},
        {nlohmann::json::array(), std::unexpected("Invalid outgoing signature"), 0},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.event.dump());
        checks = 0;
        const auto signer = std::make_shared<KeySigner>();
        EXPECT_EQ(run_to_end(verify_relay_http_event(entry.event, signer, check)), entry.result);
        // The signer is asked for its key exactly once per event, even when the event has no
        // usable pubkey.
        EXPECT_EQ(signer->public_keys_requested, 1);
        EXPECT_EQ(checks, entry.checks);
    }
    // A signer that cannot give its key ends the check with its own text, not with the signature
    // text.
    const auto failing = std::make_shared<KeySigner>("Identity operation could not complete");
    EXPECT_EQ(run_to_end(verify_relay_http_event({{"pubkey", key}}, failing, check)).error(),
              "Identity operation could not complete");
}

}  // namespace
}  // namespace zuvo::app::relay
