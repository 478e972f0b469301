// Choosing the pairing address from the information document, and fetching that document.
#include "app/pairing/relay/pairing_relay_details.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "testing/app/pairing_relay_fixture.hpp"

namespace zuvo::app::pairing {
namespace {

using zuvo::testing::ScriptedReply;

// One document and the text it must lead to: the address chosen, or the error when the address is
// refused.
struct DetailsCase {
    std::string document;
    std::string expected;
};

TEST(PairingRelayDetails, TheDocumentChoosesThePairingAddress) {
    const url::Url community = url::Url::parse("https://relay.zuvo.test:8443/").value();
    // Only the integer 43 inside an array adds /pair; "43", 43.0 and a bare 43 leave the
    // community's own address. A pairing_relay_url goes before the list and keeps its path and
    // query. If it is present but unusable, even null, the result is an error and not a fall back
    // to the community's address.
    const std::vector<DetailsCase> cases = {
        {R"({"supported_nips":[1,11,42,43]})", "wss://relay.zuvo.test:8443/pair"},
        {R"({"supported_nips":[1,11,42]})", "wss://relay.zuvo.test:8443/"},
        {R"({"supported_nips":["43"]})", "wss://relay.zuvo.test:8443/"},
        {R"({"supported_nips":[43.0]})", "wss://relay.zuvo.test:8443/"},
        {R"({"supported_nips":43})", "wss://relay.zuvo.test:8443/"},
        {R"([43])", "wss://relay.zuvo.test:8443/"},
        {R"("text")", "wss://relay.zuvo.test:8443/"},
        {R"({"pairing_relay_url":"wss://pair.zuvo.test/other/path?room=1","supported_nips":[43]})",
         "wss://pair.zuvo.test/other/path?room=1"},
        {R"({"pairing_relay_url":"ws://pair.zuvo.test/"})", std::string(unsupported_pairing_address_text)},
        {R"({"pairing_relay_url":"wss://person@pair.zuvo.test/"})",
         std::string(unsupported_pairing_address_text)},
        {R"({"pairing_relay_url":"wss://:secret@pair.zuvo.test/"})",
         std::string(unsupported_pairing_address_text)},
        {R"({"pairing_relay_url":"wss://pair.zuvo.test/#part"})",
         std::string(unsupported_pairing_address_text)},
        {R"({"pairing_relay_url":7})", std::string(unsupported_pairing_address_text)},
        {R"({"pairing_relay_url":null})", std::string(unsupported_pairing_address_text)},
    };
    for (const DetailsCase& check : cases) {
        SCOPED_TRACE(check.document);
        const auto chosen = pairing_read_relay_details(community, json::parse(check.document).value());
        EXPECT_EQ(chosen ? chosen->href() : chosen.error(), check.expected);
    }
}

class PairingRelayDocumentTest : public PairingRelayTest {
protected:
    std::expected<nlohmann::json, std::string> fetch() {
        return run(pairing_fetch_relay_document(url::Url::parse(relay->origin()).value(), clock,
                                                relay->certificate_authority_pem()));
    }
};

// A JSON object of exactly `size` bytes.
std::string document_of(std::size_t size) {
    const std::string frame = R"({"name":""})";
    std::string text = frame;
    // The frame is 11 bytes long and offset 9 lies between the two quotes of the empty value, so
    // 65,536 asks for 65,525 letters. A size below 11 would wrap round in the unsigned
    // subtraction.
    text.insert(9, size - frame.size(), 'x');
    return text;
}

TEST_F(PairingRelayDocumentTest, TheDocumentIsAskedForAndBoundedInSize) {
    serve({});
    // Exactly 65,536 bytes are still accepted; the first failure below is one byte longer.
    relay->enqueue(ScriptedReply::chunked(200, document_of(65'536), 1'000));
    const auto read = fetch();
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->at("name").get<std::string>().size(), 65'536u - 11);
    const auto request = relay->requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/");
    EXPECT_EQ(request.header("Accept"), "application/nostr+json");

    // A body cut short gives the same text as one that isn't JSON. The redirect isn't followed,
    // and the 500 fails although its body is valid JSON, so the status is judged before the
    // content.
    const std::vector<std::pair<ScriptedReply, std::string_view>> failures = {
        {ScriptedReply::chunked(200, document_of(65'537), 1'000), details_too_large_text},
        {ScriptedReply::with_body(200, "not json"), unreadable_details_text},
        {ScriptedReply::cut_midway(document_of(2'000), 100), unreadable_details_text},
        {ScriptedReply::redirect(302, "/elsewhere"), no_details_text},
        {ScriptedReply::with_body(500, "{}"), no_details_text},
    };
    for (const auto& [reply, text] : failures) {
        SCOPED_TRACE(text);
        // Each reply is queued just before the fetch that uses it, which keeps replies and
        // expected texts in step.
        relay->enqueue(reply);
        const auto failed = fetch();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), text);
    }
}

TEST_F(PairingRelayDocumentTest, ASilentRelayRunsOutOfTimeOnTheClock) {
    serve({});
    relay->enqueue(ScriptedReply::never_answer());
    auto pending = start(pairing_fetch_relay_document(url::Url::parse(relay->origin()).value(), clock,
                                                      relay->certificate_authority_pem()));
    // Waiting for the request makes sure that the fetch is under way before the clock jumps past
    // its limit. The ten seconds are real time and only keep a broken run from hanging.
    relay->wait_for_requests(1, std::chrono::seconds(10));
    clock.advance(relay_document_limit);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Running out of time gives the text for an unreachable relay, not one of its own.
    EXPECT_EQ(pending.get(), std::unexpected(std::string(unreachable_text)));
}

}  // namespace
}  // namespace zuvo::app::pairing
