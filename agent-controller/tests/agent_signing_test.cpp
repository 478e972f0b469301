#include "agent-controller/secret/agent_signing.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "agent-controller/secret/sealed_message.hpp"
#include "agent-controller/tests/agent_fixtures.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/nip44.hpp"
#include "core/json/writer.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "testing/node_judge.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::agent_controller::secret {
namespace agent_signing_test {

using crypto::Tag;

std::string event_text(const crypto::SignedEvent& event) {
    return json::dump(crypto::signed_event_json(event));
}

// Builds the Authorization value NIP-98 uses: the scheme word, then base64 of the event's JSON.
// The text is kept in a named local because the span only points into it; a span over a temporary
// would dangle.
std::string header_of(const crypto::SignedEvent& event) {
    const std::string text = event_text(event);
    return "Nostr " +
           text::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(AgentSigning, SignsDeterministicallyAsNodeComputesAndSigns) {
    const AgentKey key = testing::agent_key_of(0x33);
    std::mt19937_64 engine(33);
    std::vector<std::string> lines;
    for (int index = 0; index < 40; ++index) {
        // Lengths run from 0 at the first index to 273 at the last (39 * 7), so empty random text
        // is covered too.
        std::string content = zuvo::testing::random_text(engine, static_cast<std::size_t>(index * 7));
        // The suffix puts a quote, a backslash, U+0001, U+2028 and U+1F600 into the content. An
        // event id is a hash over serialised JSON, so escaping a single one of these differently
        // from Node would change the id.
        content += "\"\\\x01\xE2\x80\xA8\xF0\x9F\x98\x80";
        std::vector<Tag> tags = {{"h", zuvo::testing::random_text(engine, 9)}, {"e", "\\\"", "\x1f"}};
        auto first = sign_agent_event_at(key, 9, content, tags, 1'700'000'000 + index);
        auto second = sign_agent_event_at(key, 9, content, tags, 1'700'000'000 + index);
        ASSERT_TRUE(first.has_value()) << first.error();
        // The same inputs must give the same result twice, which rules out fresh randomness in the
        // signing step.
        ASSERT_EQ(first, second);
        EXPECT_EQ(first->pubkey, key.pubkey);
        EXPECT_TRUE(crypto::verify_signed_event(*first));
        // The secret travels in front of the event, separated by a space, so that the judge can
        // work from the key as well as check the finished event.
        lines.push_back(testing::secret_hex_of(key) + " " + event_text(*first));
    }
    for (const std::string& answer : zuvo::testing::run_node_judge("agent_events.mjs", lines)) {
        EXPECT_EQ(answer, "ok");
    }
}

TEST(AgentSigning, RefusesASecretThatIsNoKey) {
    // The public key text has the right length and alphabet here, which leaves the secret as the
    // part to be refused.
    const AgentKey broken{std::string(64, 'a'), SecretBytes(32), {}};
    EXPECT_EQ(sign_agent_event_at(broken, 9, "", {}, 1), std::unexpected(std::string("Invalid agent key")));
}

TEST(AgentSigning, StampsNowOrJustAfterAnEarlierTime) {
    const AgentKey key = testing::agent_key_of(1);
    // The 999 milliseconds show that stamps are cut down to whole seconds: 1'700'000'000.999 is
    // stamped 1'700'000'000, not rounded up.
    testing::SetWallClock clock(testing::SetWallClock::at_seconds(1'700'000'000, 999));
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    // Pairs of earlier time and expected stamp. The stamp is the later of now and earlier + 1: an
    // earlier time equal to now gives 1'700'000'001, and one an hour ahead gives 1'700'003'601.
    // The largest value stays as it is, since adding one would wrap round to 0.
    const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
        {std::nullopt, 1'700'000'000},
        {1'699'000'000, 1'700'000'000},
        {1'700'000'000, 1'700'000'001},
        {1'700'003'600, 1'700'003'601},
        {largest, largest},
    };
    for (const auto& [earlier, stamped] : cases) {
        EXPECT_EQ(sign_agent_event_with_key(key, 0, "{}", {}, earlier, clock)->created_at, stamped);
    }
    // A time before 1970 has no unsigned timestamp, so both ways of signing report the clock as
    // unavailable instead of wrapping to a huge number.
    clock.set(testing::SetWallClock::at_seconds(-1));
    const std::string unavailable = "System clock is unavailable";
    EXPECT_EQ(sign_agent_event_with_key(key, 0, "", {}, std::nullopt, clock), std::unexpected(unavailable));
    EXPECT_EQ(sign_agent_event_now(key, 9, "", {}, clock), std::unexpected(unavailable));
}

TEST(AgentSigning, NowReplacesMillisecondTagsOnlyForGroupEvents) {
    const AgentKey key = testing::agent_key_of(1);
    const testing::SetWallClock clock(testing::SetWallClock::at_seconds(1'700'000'000, 7));
    // The old "ms" tag sits between two "h" tags, so the results also show that the remaining tags
    // keep their order.
    const std::vector<Tag> grouped = {{"h", "x"}, {"ms", "5"}, {"h", "y"}};
    struct Case {
        std::uint16_t kind;
        std::vector<Tag> tags;
        std::vector<Tag> signed_tags;
    };
    // An old "ms" tag goes in each case, but a new one, with the clock's 7 milliseconds, is
    // appended only for kind 9 with an "h" tag. Kind 45010 gets none despite its "h" tags. The
    // last case holds an empty tag, which must be passed through without reading its first
    // element, and "H", which does not count as "h".
    const Case cases[] = {
        {9, grouped, {{"h", "x"}, {"h", "y"}, {"ms", "7"}}},
        {45010, grouped, {{"h", "x"}, {"h", "y"}}},
        {9, {{"e", "x"}, {"ms", "1"}}, {{"e", "x"}}},
        {9, {{}, {"ms"}, {"H", "x"}}, {{}, {"H", "x"}}},
    };
    for (const Case& entry : cases) {
        const auto event = sign_agent_event_now(key, entry.kind, "", entry.tags, clock);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->tags, entry.signed_tags);
        EXPECT_EQ(event->created_at, 1'700'000'000u);
    }
}

TEST(AgentSigning, AuthorisesPostsAsNostrToolsValidatesThem) {
    const AgentKey key = testing::agent_key_of(0x44);
    zuvo::testing::SeededRandomSource random(4);
    // The real clock is needed because NIP-98 has the receiving side compare the event's time with
    // its own.
    const SystemWallClock clock;
    const AgentSources sources{clock, random};
    const std::string url = "https://relay.example.com/events";
    const std::vector<std::string> bodies = {"", R"({"kind":9,"content":"hi \u2028"})",
                                             R"({"kind":9,"content":"a\"b"})"};
    std::vector<std::string> lines;
    std::vector<std::string> nonces;
    for (const std::string& body : bodies) {
        const auto event = nip98_authorization(key, url, body, sources);
        ASSERT_TRUE(event.has_value()) << event.error();
        // The hash is taken over the body's raw bytes, the way it would be sent, without parsing
        // or reformatting the JSON.
        const auto digest =
            crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
        // Tags are read by position: the payload hash third and the nonce fourth. The empty body
        // is held to this as well, so it carries the hash of empty input and not a missing tag.
        EXPECT_EQ(event->tags[2], (Tag{"payload", text::hex_encode(digest)}));
        EXPECT_EQ(event->kind, 27235);
        nonces.push_back(event->tags[3][1]);
        lines.push_back(
            nlohmann::json{{"authorization", header_of(*event)}, {"url", url}, {"body", body}}.dump());
    }
    EXPECT_NE(nonces[0], nonces[1]);
    for (const std::string& answer : zuvo::testing::run_node_judge("agent_nip98.mjs", lines)) {
        EXPECT_EQ(answer, "ok");
    }
    // With a random source that reports failure there is no nonce, and the call must return an
    // error, not an event without one.
    zuvo::testing::FixedRandomSource broken({0}, false);
    EXPECT_EQ(nip98_authorization(key, url, "", AgentSources{clock, broken}),
              std::unexpected(std::string("System random source is unavailable")));
}

TEST(SealedMessage, OpensWhatTheSenderSealedAndNothingElse) {
    const AgentKey agent = testing::agent_key_of(5);
    const AgentKey sender = testing::agent_key_of(6);
    zuvo::testing::SeededRandomSource random(6);
    const auto agent_public = *crypto::parse_public_key_hex(agent.pubkey);
    const auto sealed = crypto::nip44_encrypt(sender.secret.bytes(), agent_public,
                                              std::string_view("sign-in \xF0\x9F\x94\x91"), random);
    // Sealing used the sender's secret with the agent's public key, and opening uses the agent's
    // secret with the sender's public key. Both pairs lead to the same shared key.
    EXPECT_EQ(agent_nip44_decrypt_from(agent, sender.pubkey, *sealed), "sign-in \xF0\x9F\x94\x91");

    // 0xC3 announces a two-byte character but 0x28 is no continuation byte. The message therefore
    // decrypts correctly and is refused only because its content is not text.
    const std::vector<std::uint8_t> not_utf8 = {0xC3, 0x28};
    const auto sealed_bytes = crypto::nip44_encrypt(sender.secret.bytes(), agent_public, not_utf8, random);
    // No point on the curve has x = 5.
    const std::string off_curve = std::string(63, '0') + "5";
    // Bad content, a bad sender key, a wrong sender and bad encoding share one text, so a caller
    // can't tell them apart. Only an unusable agent key has its own.
    const std::string invalid = "Invalid sealed message";
    EXPECT_EQ(agent_nip44_decrypt_from(agent, sender.pubkey, *sealed_bytes), std::unexpected(invalid));
    EXPECT_EQ(agent_nip44_decrypt_from(agent, off_curve, *sealed), std::unexpected(invalid));
    // Key 7 is a usable key that did not seal this message, so the shared key differs and
    // authentication fails.
    EXPECT_EQ(agent_nip44_decrypt_from(agent, testing::agent_key_of(7).pubkey, *sealed),
              std::unexpected(invalid));
    EXPECT_EQ(agent_nip44_decrypt_from(agent, sender.pubkey, "not base64"), std::unexpected(invalid));
    const AgentKey broken{agent.pubkey, SecretBytes(32), {}};
    EXPECT_EQ(agent_nip44_decrypt_from(broken, sender.pubkey, *sealed),
              std::unexpected(std::string("Invalid agent key")));
}

}  // namespace agent_signing_test
}  // namespace zuvo::agent_controller::secret
