/*
 * Checks the path from an event template to a signed event: the canonical text, the id as its
 * SHA-256, the signature and the JSON form. Expected canonical texts are written out by hand, so
 * the encoder is not tested against itself. The fixture gives the tests one fixed key and a seeded
 * random source, which makes runs repeatable. Failures are checked by their reason and not just by
 * their presence.
 */
#include "core/crypto/event_signing.hpp"

#include <gtest/gtest.h>

#include "core/crypto/keys.hpp"
#include "core/text/hex.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::crypto {
namespace {

constexpr std::string_view secret_hex = "b7e200be023d6c97e7e8f602a621915d455948d5b475ab4191cd9ebb7bc7374a";
// Must stay the x-only public key of the secret above, since the tests compare the signer's pubkey
// with it.
constexpr std::string_view public_hex = "dff1d77f2a671c5f36183726db2341be58feae1da2deced843240f7b502ba659";

class EventSigning : public ::testing::Test {
protected:
    SecretBytes m_secret_key{text::hex_decode(secret_hex).value()};
    testing::SeededRandomSource m_random{3};
};

TEST_F(EventSigning, CanonicalFormEscapesExactlyTheJsonSet) {
    const EventTemplate event{
        .created_at = 1700000000,
        .kind = 1,
        .tags = {{"e", "a/b"}, {}, {"p", "\x7f\x1f"}},
        .content = "line\nnext\ttab \"quoted\" back\\slash \x01 \b\f\r / caf\xc3\xa9 \xf0\x9f\x98\x80",
    };
    const std::string expected = "[0,\"" + std::string(public_hex) +
                                 "\",1700000000,1,[[\"e\",\"a/b\"],[],[\"p\",\"\x7f\\u001f\"]],"
                                 "\"line\\nnext\\ttab \\\"quoted\\\" back\\\\slash \\u0001 \\b\\f\\r / "
                                 "caf\xc3\xa9 \xf0\x9f\x98\x80\"]";
    EXPECT_EQ(canonical_event_text(public_hex, event).value(), expected);

    const SignedEvent signed_event = sign_event(m_secret_key.bytes(), event, 65'536, m_random).value();
    EXPECT_EQ(signed_event.id,
              text::hex_encode(sha256(
                  std::span(reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size()))));
    EXPECT_EQ(signed_event.pubkey, public_hex);
    EXPECT_EQ(signed_event.tags, event.tags);
    EXPECT_EQ(signed_event.content, event.content);
    EXPECT_TRUE(verify_signed_event(signed_event));
}

TEST_F(EventSigning, TheIdIsTheDigestOfTheCanonicalFormWhateverTheContent) {
    const std::string long_plain(20'000, 'A');
    // Covers no content, long content with nothing to escape, and long content whose only escape
    // comes after 20,000 plain bytes. In each case event_id must equal the hash of the full
    // canonical text.
    const std::string contents[] = {"", long_plain, long_plain + "\"", "caf\xc3\xa9", long_plain + "\n"};
    for (const std::string& content : contents) {
        const EventTemplate event{.created_at = 3, .kind = 1, .tags = {{"d", "x"}}, .content = content};
        const std::string canonical = canonical_event_text(public_hex, event).value();
        EXPECT_EQ(
            event_id(public_hex, event).value(),
            sha256(std::span(reinterpret_cast<const std::uint8_t*>(canonical.data()), canonical.size())))
            << content.size();
    }
}

TEST_F(EventSigning, EmptyPartsAndZeroNumbersAreWrittenPlainly) {
    EXPECT_EQ(canonical_event_text(public_hex, EventTemplate{}).value(),
              "[0,\"" + std::string(public_hex) + "\",0,0,[],\"\"]");
    // The largest values must be written in full, with no sign and no exponent.
    const EventTemplate largest{.created_at = UINT64_MAX, .kind = UINT16_MAX, .tags = {}, .content = {}};
    EXPECT_EQ(canonical_event_text(public_hex, largest).value(),
              "[0,\"" + std::string(public_hex) + "\",18446744073709551615,65535,[],\"\"]");
}

TEST_F(EventSigning, SizeLimitBoundsTheCanonicalForm) {
    const EventTemplate event{.created_at = 5, .kind = 7, .tags = {{"t", "x"}}, .content = "hello"};
    const std::size_t size = canonical_event_text(public_hex, event).value().size();
    // The limit is inclusive: a canonical text of exactly that many bytes is signed, and one byte
    // less of room refuses it.
    EXPECT_TRUE(sign_event(m_secret_key.bytes(), event, size, m_random).has_value());
    EXPECT_EQ(sign_event(m_secret_key.bytes(), event, size - 1, m_random).error(), SigningFailure::TooLarge);
}

TEST_F(EventSigning, SameTemplateGivesTheSameIdAndAFreshSignature) {
    const EventTemplate event{.created_at = 1, .kind = 27235, .tags = {{"method", "POST"}}, .content = ""};
    const SignedEvent first = sign_event(m_secret_key.bytes(), event, 65'536, m_random).value();
    const SignedEvent second = sign_event(m_secret_key.bytes(), event, 65'536, m_random).value();
    // The id depends only on the key and the template, while the signature also takes in fresh
    // random bytes, so only the signature differs.
    EXPECT_EQ(first.id, second.id);
    EXPECT_NE(first.sig, second.sig);
    EXPECT_TRUE(verify_signed_event(second));

    SignedEvent tampered = first;
    // The id and signature still match each other here, so this is caught only if verification
    // works the id out again from the content.
    tampered.content = "changed";
    EXPECT_FALSE(verify_signed_event(tampered));
    tampered = first;
    // The last digit becomes 0, or 1 if it was 0 already, so the signature surely changes yet
    // remains 128 hex digits. The refusal then comes from the signature check and not from its
    // format.
    tampered.sig = second.sig.substr(0, 127) + (second.sig.back() == '0' ? "1" : "0");
    EXPECT_FALSE(verify_signed_event(tampered));
    tampered = first;
    tampered.id[0] = tampered.id[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(verify_signed_event(tampered));
}

TEST_F(EventSigning, FailuresSayWhy) {
    const EventTemplate event{.created_at = 1, .kind = 1, .tags = {}, .content = "ok"};
    EXPECT_EQ(sign_event(SecretBytes(32).bytes(), event, 65'536, m_random).error(),
              SigningFailure::InvalidSecretKey);
    // The key is valid here, so the failure must come from the random source and has its own
    // reason.
    testing::FixedRandomSource broken({0}, false);
    EXPECT_EQ(sign_event(m_secret_key.bytes(), event, 65'536, broken).error(),
              SigningFailure::SignatureFailed);

    // In order: a byte that never occurs in UTF-8, a sequence cut short, an overlong slash, a
    // surrogate, and a code point above U+10FFFF.
    const std::string_view not_utf8[] = {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
    for (std::string_view text : not_utf8) {
        EventTemplate broken_content = event;
        broken_content.content = text;
        EXPECT_EQ(sign_event(m_secret_key.bytes(), broken_content, 65'536, m_random).error(),
                  SigningFailure::NotUtf8);
        // Tag values must meet the same rule as the content. This half calls canonical_event_text
        // directly, which reports a message where sign_event reports a SigningFailure.
        EventTemplate broken_tag = event;
        broken_tag.tags = {{"t", std::string(text)}};
        EXPECT_EQ(canonical_event_text(public_hex, broken_tag).error(), not_utf8_event_text);
    }
}

TEST_F(EventSigning, JsonFormListsMembersAlphabetically) {
    const EventTemplate event{.created_at = 9, .kind = 4, .tags = {{"p", "x"}}, .content = "c"};
    const SignedEvent signed_event = sign_event(m_secret_key.bytes(), event, 65'536, m_random).value();
    const nlohmann::json value = signed_event_json(signed_event);
    // The keys are collected in iteration order, so the comparison covers their order as well as
    // the absence of extra members.
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"content", "created_at", "id", "kind", "pubkey", "sig", "tags"}));
    EXPECT_EQ(value["created_at"], 9u);
    EXPECT_EQ(value["kind"], 4);
    EXPECT_EQ(value["tags"], nlohmann::json::array({nlohmann::json::array({"p", "x"})}));
    EXPECT_EQ(value["sig"], signed_event.sig);
}

}  // namespace
}  // namespace zuvo::crypto
