// Signatures, NIP-44 payloads and key texts made here are judged by nostr-tools in Node, an
// implementation that shares no code with ours, and what Node makes is judged here. Each family
// runs one Node process over many cases.
#include <gtest/gtest.h>

#include <random>

#include <nlohmann/json.hpp>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"
#include "core/crypto/nip44.hpp"
#include "core/text/hex.hpp"
#include "testing/node_judge.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::crypto {
namespace {

// A case separates its fields with spaces, and hex digits contain none, so any plaintext fits in
// one field.
std::string hex_of_text(std::string_view text) {
    return text::hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

class NodeJudges : public ::testing::Test {
protected:
    NodeJudges() : m_seed(std::random_device{}()), m_engine(m_seed), m_random(m_seed) {}

    SecretBytes next_secret_key() { return generate_secret_key(m_random).value(); }

    // Must stay declared before the two generators: members are initialised in declaration order,
    // and both are seeded from this value.
    std::uint64_t m_seed;
    std::mt19937_64 m_engine;
    testing::SeededRandomSource m_random;
};

// Every event adds two cases: at an even index a `check` of our signature, at the next odd index a
// `make` that has Node sign the same template with the same key. The answer loop relies on that
// order.
TEST_F(NodeJudges, EventsVerifyOnBothSides) {
    // Failures print the seed, which is what it takes to replay the same keys and texts.
    SCOPED_TRACE("seed " + std::to_string(m_seed));
    std::vector<std::string> cases;
    std::vector<SecretBytes> node_signers;
    for (int index = 0; index < 60; ++index) {
        const SecretBytes secret_key = next_secret_key();
        EventTemplate event;
        // Stays below 2^40: past 32 bits, yet within the 2^53 up to which a JavaScript number is
        // exact.
        event.created_at = m_engine() % (std::uint64_t{1} << 40);
        // The cast keeps the low 16 bits, so kinds range over 0 to 65535.
        event.kind = static_cast<std::uint16_t>(m_engine());
        const std::size_t tag_count = m_engine() % 5;
        for (std::size_t tag = 0; tag < tag_count; ++tag) {
            event.tags.push_back({zuvo::testing::random_text(m_engine, 1 + m_engine() % 3),
                                  zuvo::testing::random_text(m_engine, m_engine() % 70)});
        }
        // Indexes 0, 10, 20 and so on ask for a long content of 20,000; the others ask for 0 to
        // 299.
        event.content = zuvo::testing::random_text(m_engine, index % 10 == 0 ? 20'000 : m_engine() % 300);

        const SignedEvent signed_event = sign_event(secret_key.bytes(), event, 1'000'000, m_random).value();
        cases.push_back("check " + signed_event_json(signed_event).dump());

        const nlohmann::json unsigned_json{{"kind", event.kind},
                                           {"created_at", event.created_at},
                                           {"tags", event.tags},
                                           {"content", event.content}};
        cases.push_back("make " + text::hex_encode(secret_key.bytes()) + " " + unsigned_json.dump());
    }
    const std::vector<std::string> answers = zuvo::testing::run_node_judge("events.mjs", cases);
    for (std::size_t index = 0; index < answers.size(); ++index) {
        const std::string& answer = answers[index];
        if (index % 2 == 0) {
            EXPECT_EQ(answer, "ok") << cases[index];
            continue;
        }
        // Stops the test here on a refusal, since the parse below needs the JSON that follows the
        // three characters of "ok ".
        ASSERT_TRUE(answer.starts_with("ok ")) << answer;
        const nlohmann::json made = nlohmann::json::parse(answer.substr(3));
        // `at` throws when a field is absent, so an incomplete event fails the test instead of
        // being verified with defaults.
        const SignedEvent event{
            .id = made.at("id"),
            .pubkey = made.at("pubkey"),
            .created_at = made.at("created_at"),
            .kind = made.at("kind"),
            .tags = made.at("tags"),
            .content = made.at("content"),
            .sig = made.at("sig"),
        };
        EXPECT_TRUE(verify_signed_event(event)) << answer;
    }
}

// Each case holds a payload of ours for Node to open, with the plaintext expected, and a second
// plaintext for Node to encrypt. The payload that comes back is opened here.
TEST_F(NodeJudges, Nip44PayloadsOpenOnBothSides) {
    SCOPED_TRACE("seed " + std::to_string(m_seed));
    // The pairs 32/33, 64/65 and 256/257 lie on either side of NIP-44 padding steps: a length of
    // 32 pads to 32, 33 to 64. 65535 is the largest length a two-byte prefix can state.
    std::vector<std::size_t> lengths{1, 2, 31, 32, 33, 63, 64, 65, 255, 256, 257, 1000, 4096, 32768, 65535};
    while (lengths.size() < 60) {
        // Adding 1 after the remainder gives 1 to 65535, so an empty plaintext is never asked for.
        lengths.push_back(1 + m_engine() % 65'535);
    }
    // What is still needed once Node has answered; `sides`, `cases`, `lengths` and the answers
    // share one index.
    struct Case {
        SecretBytes secret_a;
        PublicKey public_b;
        std::string second_plaintext;
    };
    std::vector<Case> sides;
    std::vector<std::string> cases;
    for (std::size_t length : lengths) {
        SecretBytes secret_a = next_secret_key();
        const SecretBytes secret_b = next_secret_key();
        const PublicKey public_a = derive_public_key(secret_a.bytes()).value();
        const PublicKey public_b = derive_public_key(secret_b.bytes()).value();
        const std::string plaintext = zuvo::testing::random_text(m_engine, length);
        std::string second = zuvo::testing::random_text(m_engine, 1 + m_engine() % 65'535);
        const std::string payload = nip44_encrypt(secret_a.bytes(), public_b, plaintext, m_random).value();
        cases.push_back(text::hex_encode(secret_a.bytes()) + " " + text::hex_encode(public_a) + " " +
                        text::hex_encode(secret_b.bytes()) + " " + text::hex_encode(public_b) + " " +
                        payload + " " + hex_of_text(plaintext) + " " + hex_of_text(second));
        // Moves come last, because the case text above still reads `secret_a` and `second`.
        sides.push_back({std::move(secret_a), public_b, std::move(second)});
    }
    const std::vector<std::string> answers = zuvo::testing::run_node_judge("nip44.mjs", cases);
    for (std::size_t index = 0; index < answers.size(); ++index) {
        SCOPED_TRACE("length " + std::to_string(lengths[index]));
        ASSERT_TRUE(answers[index].starts_with("ok ")) << answers[index];
        // NIP-44 derives the same conversation key from A's secret with B's public key as from B's
        // secret with A's public key, so this pair opens the payload whichever side Node sealed it
        // from.
        const auto opened =
            nip44_decrypt(sides[index].secret_a.bytes(), sides[index].public_b, answers[index].substr(3));
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(std::string(opened->begin(), opened->end()), sides[index].second_plaintext);
    }
}

TEST_F(NodeJudges, KeyTextsAgree) {
    SCOPED_TRACE("seed " + std::to_string(m_seed));
    std::vector<std::string> cases;
    for (int index = 0; index < 50; ++index) {
        const SecretBytes secret_key = next_secret_key();
        const PublicKey public_key = derive_public_key(secret_key.bytes()).value();
        // The nsec text is copied into a string within this expression, while the temporary that
        // `view()` looks into is still alive.
        cases.push_back(text::hex_encode(secret_key.bytes()) + " " +
                        std::string(encode_nsec(secret_key.bytes()).value().view()) + " " +
                        text::hex_encode(public_key) + " " + encode_npub(public_key));
    }
    for (const std::string& answer : zuvo::testing::run_node_judge("nip19.mjs", cases)) {
        EXPECT_EQ(answer, "ok");
    }
}

}  // namespace
}  // namespace zuvo::crypto
