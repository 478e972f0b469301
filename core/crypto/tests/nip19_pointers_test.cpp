/*
 * Checks the reading of NIP-19 texts from two sides. Texts written by a Node script must give back
 * the ids, keys, relays and kind that went into them, and record lists built by hand show which
 * shapes are read and which are refused. The two small builders write correct checksums, so a
 * refusal in the second test comes from the prefix or the records.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"
#include "core/text/bech32.hpp"
#include "core/text/hex.hpp"
#include "testing/node_judge.hpp"
#include "testing/test_keys.hpp"

namespace {

namespace crypto = zuvo::crypto;
namespace text = zuvo::text;

// A record is a type byte, a length byte and the value, so a 32-byte id of type 0 starts with 00
// 20 and takes 34 bytes. The value may hold at most 255 bytes, since the cast would turn a length
// of 256 into 0.
std::vector<std::uint8_t> tlv_record(std::uint8_t type, std::vector<std::uint8_t> value) {
    std::vector<std::uint8_t> record{type, static_cast<std::uint8_t>(value.size())};
    record.insert(record.end(), value.begin(), value.end());
    return record;
}

std::string pointer_text(const std::string& prefix, const std::vector<std::vector<std::uint8_t>>& records) {
    std::vector<std::uint8_t> bytes;
    for (const auto& record : records) {
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return text::bech32_encode(prefix, text::bytes_to_bech32_values(bytes), 5000).value();
}

// Gives 54 different keys for seeds from 0 to 53. The last digit runs from 1 to 9 and the first
// from 1 to 6, so the scalar is never zero and stays below the group order, which starts with f.
// Seed 10 puts a 2 at both ends.
crypto::PublicKey public_key_of(int seed) {
    std::string secret_hex(64, '0');
    secret_hex[63] = static_cast<char>('1' + seed % 9);
    secret_hex[0] = static_cast<char>('1' + seed / 9 % 6);
    return crypto::derive_public_key(zuvo::testing::secret_from_hex(secret_hex).bytes()).value();
}

TEST(Nip19PointerTest, TextsThatNostrToolsWritesReadBackToTheSameBytes) {
    std::vector<std::string> cases;
    std::vector<std::pair<std::string, std::string>> expected;
    for (int index = 0; index < 20; ++index) {
        std::vector<std::uint8_t> id(32);
        for (std::size_t at = 0; at < id.size(); ++at) {
            // The sum wraps at 256. As 31 is odd, the 20 ids already differ in their first byte.
            id[at] = static_cast<std::uint8_t>(index * 31 + at * 7);
        }
        const std::string id_hex = text::hex_encode(id);
        const std::string pubkey_hex = text::hex_encode(public_key_of(index));
        cases.push_back(id_hex + " " + pubkey_hex);
        expected.emplace_back(id_hex, pubkey_hex);
    }
    const auto answers = zuvo::testing::run_node_judge("nip19_pointers.mjs", cases);
    // The loop uses the answer's index to look up the expected pair, so a surplus answer would
    // read past the end of the list.
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t index = 0; index < answers.size(); ++index) {
        SCOPED_TRACE(answers[index]);
        std::istringstream words(answers[index]);
        std::string note, nevent, npub, nprofile, uri;
        words >> note >> nevent >> npub >> nprofile >> uri;
        const auto& [id_hex, pubkey_hex] = expected[index];
        EXPECT_EQ(text::hex_encode(crypto::parse_note(note).value()), id_hex);
        const auto pointer = crypto::parse_nevent(nevent);
        ASSERT_TRUE(pointer) << pointer.error();
        EXPECT_EQ(text::hex_encode(pointer->id), id_hex);
        // The relays and the kind 1064 are fixed in the script and must agree with it; only the id
        // and the key change from case to case.
        EXPECT_EQ(pointer->relays,
                  (std::vector<std::string>{"wss://relay.example", "wss://second.example/path"}));
        ASSERT_TRUE(pointer->author);
        EXPECT_EQ(text::hex_encode(*pointer->author), pubkey_hex);
        EXPECT_EQ(pointer->kind, 1064u);
        const auto profile = crypto::parse_nprofile(nprofile);
        ASSERT_TRUE(profile) << profile.error();
        EXPECT_EQ(text::hex_encode(profile->public_key), pubkey_hex);
        EXPECT_EQ(profile->relays, std::vector<std::string>{"wss://relay.example"});
        for (const std::string& id_text : {note, nevent, uri, "nostr:" + note}) {
            EXPECT_EQ(text::hex_encode(crypto::parse_event_id_notation(id_text).value()), id_hex);
        }
        // The scheme is matched without regard to case.
        for (const std::string& key_text : {npub, nprofile, "nostr:" + npub, "NOSTR:" + nprofile}) {
            EXPECT_EQ(text::hex_encode(crypto::parse_public_key_notation(key_text).value()), pubkey_hex);
        }
    }
}

TEST(Nip19PointerTest, MalformedRecordsAreRefused) {
    const std::vector<std::uint8_t> id(32, 0x11);
    const crypto::PublicKey key = public_key_of(1);
    const std::vector<std::uint8_t> key_bytes(key.begin(), key.end());
    // The length byte still says 32, but only 31 bytes follow.
    auto cut = tlv_record(0, id);
    cut.pop_back();
    std::vector<std::uint8_t> off_curve(32, 0);
    off_curve[31] = 5;  // x = 5 has no point on secp256k1
    // The flag says whether the text must read. Unknown types 9 and 200 are skipped, and the id
    // need not come first. A missing, short or cut-off id is refused, as is a type 3 record of two
    // bytes. An author that is not on the curve does not spoil the pointer.
    const std::pair<std::string, bool> nevents[] = {
        {pointer_text("nevent", {tlv_record(9, {1}), tlv_record(0, id), tlv_record(200, {})}), true},
        {pointer_text("nevent", {tlv_record(1, {'w'})}), false},
        {pointer_text("nevent", {tlv_record(0, std::vector<std::uint8_t>(31, 1))}), false},
        {pointer_text("nevent", {cut}), false},
        {pointer_text("nevent", {tlv_record(0, id), tlv_record(3, {1, 2})}), false},
        {pointer_text("nevent", {tlv_record(0, id), tlv_record(2, off_curve)}), true},
        {pointer_text("nprofile", {tlv_record(0, id)}), false},
    };
    for (const auto& [text_form, reads] : nevents) {
        SCOPED_TRACE(text_form);
        EXPECT_EQ(crypto::parse_nevent(text_form).has_value(), reads);
    }
    EXPECT_EQ(crypto::parse_nevent(pointer_text("nevent", {tlv_record(1, {'w'})})).error(), "Invalid nevent");
    EXPECT_TRUE(
        crypto::parse_nprofile(pointer_text("nprofile", {tlv_record(7, {}), tlv_record(0, key_bytes)})));
    // The key is the required record here, so a point off the curve is refused, unlike the
    // optional author of a nevent.
    EXPECT_EQ(crypto::parse_nprofile(pointer_text("nprofile", {tlv_record(0, off_curve)})).error(),
              "Invalid nprofile");
    EXPECT_EQ(crypto::parse_note(pointer_text("npub", {})).error(), "Invalid note");
    // Behind the scheme a bare hexadecimal id does not count, and a trailing space is not trimmed
    // as parse_nsec does.
    EXPECT_FALSE(crypto::parse_event_id_notation("nostr:" + std::string(64, 'a')));
    EXPECT_FALSE(crypto::parse_public_key_notation(crypto::encode_npub(key) + " "));
    EXPECT_EQ(crypto::without_nostr_scheme("Nostr:x"), "x");
    EXPECT_EQ(crypto::without_nostr_scheme("nostr"), "nostr");
}

}  // namespace
