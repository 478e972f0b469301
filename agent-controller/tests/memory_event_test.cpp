/*
 * Checks how agent_memory_event builds a signed, encrypted event that holds one address and value
 * an agent keeps for its owner. The fixture fixes an agent key, an owner key and a seeded random
 * source, and the tests vary the address, the value, the time or a key. They pin which addresses
 * are taken, which error a bad input gives, how the d tag is derived, and that a Node judge given
 * the owner's secret accepts the entries.
 */
#include "agent-controller/secret/memory_event.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent-controller/tests/agent_fixtures.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/nip44.hpp"
#include "core/json/writer.hpp"
#include "core/text/hex.hpp"
#include "testing/node_judge.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::agent_controller::secret {
namespace memory_event_test {

const std::string invalid_entry = "Invalid snapshot memory entry";

class MemoryEvent : public ::testing::Test {
protected:
    std::expected<crypto::SignedEvent, std::string> remember(std::string_view address, std::string_view value,
                                                             std::uint64_t created_at = 1'700'000'000) {
        return agent_memory_event(m_agent, m_owner.pubkey, address, value, created_at, m_random);
    }
    static std::string d_tag_of(const crypto::SignedEvent& event) { return event.tags.at(0).at(1); }

    const AgentKey m_agent = testing::agent_key_of(0x0a);
    const AgentKey m_owner = testing::agent_key_of(0x0b);
    zuvo::testing::SeededRandomSource m_random{30174};
};

TEST_F(MemoryEvent, WritesOnlyWellFormedAddresses) {
    const std::string segment64(64, 'a');
    // 4 + 64 + 1 + 64 + 1 + 64 + 1 + 56 = 255 characters, the longest address taken, with no
    // segment above 64.
    const std::string address255 = "mem/" + std::string(64, 'b') + "/" + std::string(64, 'c') + "/" +
                                   std::string(64, 'd') + "/" + std::string(56, 'e');
    ASSERT_EQ(address255.size(), 255u);
    for (const std::string& address : {std::string("core"), std::string("mem/a"), std::string("mem/9"),
                                       std::string("mem/notes/2024-06_x"), "mem/" + segment64, address255}) {
        EXPECT_TRUE(remember(address, "v").has_value()) << address;
    }
    // The last two are one character too long in different ways: a segment of 65, and a total of
    // 256 whose last segment is only 57.
    for (const std::string& address :
         {std::string("mem/"), std::string("mem//a"), std::string("mem/a/"), std::string("mem/-a"),
          std::string("mem/_a"), std::string("mem/A"), std::string("mem/a b"), std::string("core/x"),
          std::string("Core"), std::string(""), "mem/" + segment64 + "a", address255 + "e"}) {
        EXPECT_EQ(remember(address, "v"), std::unexpected(invalid_entry)) << address;
    }
}

TEST_F(MemoryEvent, ChecksOwnerValueAndEnvelopeInOrder) {
    std::string upper_owner = m_owner.pubkey;
    for (char& character : upper_owner) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    // These are 64 well-formed hex digits, but 5 is not the x coordinate of a point on secp256k1,
    // so the spelling passes and the key itself is refused.
    const std::string off_curve = std::string(63, '0') + "5";
    EXPECT_EQ(agent_memory_event(m_agent, upper_owner, "core", "v", 1, m_random),
              std::unexpected(invalid_entry));
    EXPECT_EQ(agent_memory_event(m_agent, off_curve, "core", "v", 1, m_random),
              std::unexpected(std::string("Invalid memory owner")));
    // The public key stays good while the rest is replaced, so the error is about the agent's own
    // key and not the owner's.
    const AgentKey broken{m_agent.pubkey, SecretBytes(32), {}};
    EXPECT_EQ(agent_memory_event(broken, m_owner.pubkey, "core", "v", 1, m_random),
              std::unexpected(std::string("Invalid agent key")));

    const std::string too_large = "Snapshot memory envelope exceeds the readable limit";
    // 65,537 bytes break the limit on the value itself; 65,536 pass it and then fail as an
    // envelope, since 65,536 + 27 is above 65,535.
    EXPECT_EQ(remember("mem/a", std::string(65'537, 'x')), std::unexpected(invalid_entry));
    EXPECT_EQ(remember("mem/a", std::string(65'536, 'x')), std::unexpected(too_large));
    // {"slug":"mem/a","value":"..."} adds 27 bytes; escapes count after writing.
    EXPECT_TRUE(remember("mem/a", std::string(65'535 - 27, 'x')).has_value());
    // Each line feed is written as two bytes, so a count that fits as plain letters now takes
    // 131,016 + 27.
    EXPECT_EQ(remember("mem/a", std::string(65'535 - 27, '\n')), std::unexpected(too_large));
    // 32,755 quotes become 65,510 bytes, and 27 more make 65,537; one quote fewer would fill the
    // 65,535 exactly.
    EXPECT_EQ(remember("mem/a", std::string((65'535 - 27) / 2 + 1, '"')), std::unexpected(too_large));
    EXPECT_TRUE(remember("mem/a", "tab\tline\ncarriage\r").has_value());
    EXPECT_EQ(remember("mem/a", "bell\x07"),
              std::unexpected(std::string("Agent text contains prohibited invisible character U+0007")));

    // NIP-44 encryption needs a random nonce, so a source that fails has to end the call with an
    // error instead of an event.
    zuvo::testing::FixedRandomSource broken_random({0}, false);
    EXPECT_EQ(agent_memory_event(m_agent, m_owner.pubkey, "core", "v", 1, broken_random),
              std::unexpected(std::string("Could not encrypt snapshot memory")));
}

TEST_F(MemoryEvent, TagsTheEntryWithAKeyedDigestOfItsAddress) {
    const auto first = remember("mem/notes", "one", 10);
    const auto second = remember("mem/notes", "two", 99);
    const auto again = remember("mem/notes", "one", 10);
    ASSERT_TRUE(first && second && again);
    // Kind 30174 lies in the range where relays keep just the newest event for an author, kind and
    // d tag. A tag that ignores value and time therefore lets a new entry replace the old one.
    EXPECT_EQ(d_tag_of(*first), d_tag_of(*second));
    // The inputs are equal, but m_random has moved on, so the nonce and with it the ciphertext
    // differ.
    EXPECT_NE(first->content, again->content);
    EXPECT_EQ(first->tags.at(1), (crypto::Tag{"p", m_owner.pubkey}));
    EXPECT_EQ(first->created_at, 10u);
    EXPECT_EQ(first->kind, 30174);
    EXPECT_NE(d_tag_of(*remember("mem/other", "one")), d_tag_of(*first));
    const auto other_owner =
        agent_memory_event(m_agent, testing::agent_key_of(0x0c).pubkey, "mem/notes", "one", 10, m_random);
    // The digest is keyed per agent and owner, so the same address under another owner gives a
    // different tag.
    EXPECT_NE(d_tag_of(*other_owner), d_tag_of(*first));

    const auto core = remember("core", "profile");
    // The agent derives this key from its own secret and the owner's public key. The opposite pair
    // used here gives the same key, so an owner can compute the tag of an address too.
    const auto conversation_key =
        crypto::nip44_conversation_key(m_owner.secret.bytes(), *crypto::parse_public_key_hex(m_agent.pubkey));
    // 21 characters of label, a zero byte and 4 of address make 26; without the explicit length
    // the string would end at the zero byte.
    const std::string message("agent-memory/v1/d-tag\0core", 26);
    EXPECT_EQ(d_tag_of(*core),
              text::hex_encode(crypto::hmac_sha256(
                  conversation_key->bytes(),
                  std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()))));
}

TEST_F(MemoryEvent, OwnersOpenTheEntriesWithNostrTools) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"core", "I am a helpful agent.\n\"quoted\" \\ \xE2\x80\xA8 \xF0\x9F\x98\x80"},
        {"mem/notes/2024-06_x", "line one\r\nline two\ttabbed"},
        {"mem/a", ""},
        {"mem/big", std::string(60'000, 'z')},
    };
    std::vector<std::string> lines;
    for (const auto& [address, value] : entries) {
        const auto event = remember(address, value);
        ASSERT_TRUE(event.has_value()) << event.error();
        EXPECT_TRUE(crypto::verify_signed_event(*event));
        // dump() escapes line breaks inside the values, so each entry stays on one line for the
        // judge.
        lines.push_back(nlohmann::json{
            {"owner", testing::secret_hex_of(m_owner)},
            {"event", crypto::signed_event_json(*event)},
            {"address", address},
            {"value",
             value}}.dump());
    }
    for (const std::string& answer : zuvo::testing::run_node_judge("agent_memory.mjs", lines)) {
        EXPECT_EQ(answer, "ok");
    }
}

}  // namespace memory_event_test
}  // namespace zuvo::agent_controller::secret
