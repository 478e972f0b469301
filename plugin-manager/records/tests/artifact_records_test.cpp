/*
 * Pins down how plugin artifacts and signed release events read from JSON and how they are written
 * back. Each reading table pairs a document with the fault it must give, an empty fault meaning
 * that it reads, and runs it through the text and the byte reader, which have to agree. Release
 * documents are built from a map of raw member texts, so a case can replace, drop or repeat one
 * key. The writing tests compare whole strings and parse them again.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/text/bech32.hpp"
#include "core/text/hex.hpp"
#include "plugin-manager/records/plugin_documents.hpp"
#include "plugin-manager/records/tests/record_checks.hpp"

namespace {

namespace records = zuvo::plugin_manager::records;
namespace text = zuvo::text;
using records::checks::expect_outcome;
using records::checks::expect_same_outcome;

records::Artifact hello_artifact() {
    records::Artifact artifact;
    artifact.manifest = records::checks::plain_manifest("demo.hello", "Hello");
    artifact.code = "export default {};\n";
    return artifact;
}

// In this raw literal `\n` is a backslash and an n, as JSON writes it, while the code in
// hello_artifact holds a real line feed.
const std::string hello_bytes =
    R"({"manifest":{"id":"demo.hello","name":"Hello","apiVersion":1},"code":"export default {};\n"})";

TEST(ArtifactRecordTest, CompactBytesAreExact) {
    EXPECT_EQ(records::encode_artifact_json(hello_artifact()), hello_bytes);
    EXPECT_EQ(hello_bytes.size(), 92u);

    records::Artifact with_readme = hello_artifact();
    // An empty readme is still present and is written as an empty string, unlike an unset one,
    // which leaves no key. The expected text is made by cutting the closing brace and adding the
    // member behind `code`.
    with_readme.readme = "";
    EXPECT_EQ(records::encode_artifact_json(with_readme),
              hello_bytes.substr(0, hello_bytes.size() - 1) + R"(,"readme":""})");

    records::Artifact escapes = hello_artifact();
    escapes.code = "\t\n\x1b\x7f/\xC3\xA9";
    escapes.icon_jpg = "/9j/";
    EXPECT_EQ(records::encode_artifact_json(escapes),
              R"({"manifest":{"id":"demo.hello","name":"Hello","apiVersion":1},"code":"\t\n\u001b)"
              "\x7f/\xC3\xA9"
              R"(","iconJpg":"/9j/"})");

    for (const records::Artifact& artifact : {hello_artifact(), with_readme, escapes}) {
        const std::string written = records::encode_artifact_json(artifact);
        EXPECT_EQ(records::parse_plugin_artifact(written).value(), artifact);
        EXPECT_EQ(records::parse_plugin_artifact_bytes(written).value(), artifact);
    }
}

TEST(ArtifactRecordTest, ReadingRules) {
    const std::string manifest = R"({"id":"demo.hello","name":"Hello","apiVersion":1})";
    // The array form gives the fields in declared order and may stop once `manifest` and `code`
    // are there: two elements pass, one is refused and a sixth counts as trailing. Null stands for
    // absence in the three optional fields, but not in `code`.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"code":"x"})", "missing field `manifest`"},
        {R"({"manifest":)" + manifest + "}", "missing field `code`"},
        {R"({"manifest":)" + manifest + R"(,"code":"x","signature":"s"})",
         "unknown field `signature`, expected one of `manifest`, `code`, `readme`, `iconPng`, `iconJpg`"},
        {R"({"manifest":)" + manifest + R"(,"code":null})", "invalid type: null, expected a string"},
        {R"({"manifest":)" + manifest + R"(,"code":"x","code":"x"})", "duplicate field `code`"},
        {R"({"manifest":)" + manifest + R"(,"code":"x","readme":null,"iconPng":null,"iconJpg":null})", ""},
        {"[" + manifest + R"(,"x"])", ""},
        {"[" + manifest + R"(,"x",null,"a","b"])", ""},
        {"[" + manifest + "]", "invalid length 1, expected struct Artifact with 5 elements"},
        {"[" + manifest + R"(,"x",null,null,null,null])", "trailing characters"},
        {"7", "invalid type: integer `7`, expected struct Artifact"},
    };
    for (const auto& [document, fault] : cases) {
        SCOPED_TRACE(document);
        const auto from_text = records::parse_plugin_artifact(document);
        expect_outcome(from_text, fault);
        expect_same_outcome(from_text, records::parse_plugin_artifact_bytes(document));
    }
    // A null readme reads as no readme, so writing the artifact again gives the bytes without the
    // key.
    const auto nulls = records::parse_plugin_artifact(R"({"manifest":)" + manifest +
                                                      R"(,"code":"export default {};\n","readme":null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(records::encode_artifact_json(*nulls), hello_bytes);
}

const std::string id_hex = "5c83da77af1dec6d7289834998ad7aafbd9e2191396d75ec3cc27f5a77226f36";
const std::string pubkey_hex = "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";
// Half the digits are capitals, so the compact form test can show that writing turns them to
// lowercase.
const std::string sig_hex = std::string(64, '0') + std::string(64, 'F');
const std::string digest_hex(64, 'e');

std::map<std::string, std::string> release_members() {
    // The values are raw JSON, so strings bring their own quotes. The map sorts by key, from
    // `content` to `tags`, so the objects built from it do not follow the declared field order.
    return {{"id", '"' + id_hex + '"'},
            {"pubkey", '"' + pubkey_hex + '"'},
            {"created_at", "1700000000"},
            {"kind", "1064"},
            {"tags", R"([["t","zuvo-plugin-release-v1"],["x",")" + digest_hex + R"("]])"},
            {"content", R"("")"},
            {"sig", '"' + sig_hex + '"'}};
}

// The members as an object after `extra`, with `key` given `value` (or left out when `value` is
// empty).
std::string release_with(const std::string& key, const std::string& value, const std::string& extra = "") {
    auto members = release_members();
    if (value.empty()) {
        members.erase(key);
    } else {
        members[key] = value;
    }
    std::string object = "{" + extra;
    // `extra` comes without a trailing comma, so when it is given even the first member needs one
    // before it.
    bool first = extra.empty();
    for (const auto& [name, member] : members) {
        // The inner parentheses build a std::string first; without them a literal plus a char
        // would be pointer arithmetic.
        object += (first ? "" : ",") + ('"' + name + "\":" + member);
        first = false;
    }
    return object + "}";
}

std::string upper_case(std::string text) {
    for (char& letter : text) {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    }
    return text;
}

std::string bech32(const std::string& prefix, const std::vector<std::uint8_t>& bytes) {
    return text::bech32_encode(prefix, text::bytes_to_bech32_values(bytes), 5000).value();
}

// The length takes a single byte, so `value` must hold at most 255 bytes.
std::vector<std::uint8_t> tlv(std::uint8_t type, const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> record{type, static_cast<std::uint8_t>(value.size())};
    record.insert(record.end(), value.begin(), value.end());
    return record;
}

TEST(ReleaseEventRecordTest, ReadingRules) {
    const auto id = text::hex_decode(id_hex).value();
    const auto pubkey = text::hex_decode(pubkey_hex).value();
    // A record of type 5 leads, which the reader has to pass over to reach the id in type 0.
    // Relay, author and kind follow; the kind is four bytes, highest first: 4 * 256 + 40 = 1064.
    std::vector<std::uint8_t> nevent = tlv(5, {1, 2, 3});
    for (const auto& record : {tlv(0, id), tlv(1, {'w', 's', 's'}), tlv(2, pubkey), tlv(3, {0, 0, 4, 40})}) {
        nevent.insert(nevent.end(), record.begin(), record.end());
    }
    std::vector<std::uint8_t> nprofile = tlv(0, pubkey);
    const auto relay = tlv(1, {'w', 's', 's'});
    nprofile.insert(nprofile.end(), relay.begin(), relay.end());

    // Ids and keys read from hex or bech32 text, but the `nostr:` prefix goes only with the bech32
    // forms, and an npub is no event id. Members passed as `extra` come first: a second `kind` is
    // a duplicate, while `relays` may repeat because unknown keys are skipped. The numbers sit at
    // the edges of their types, such as 65535 and 65536 for the 16-bit kind.
    const std::pair<std::string, std::string> cases[] = {
        {release_with("kind", "1064"), ""},
        {release_with("kind", "1064", R"("relays":["wss://a"],"relays":{"x":1})"), ""},
        {release_with("id", '"' + upper_case(id_hex) + '"'), ""},
        {release_with("id", "\"" + bech32("note", id) + "\""), ""},
        {release_with("id", "\"nostr:" + bech32("note", id) + "\""), ""},
        {release_with("id", "\"" + bech32("nevent", nevent) + "\""), ""},
        {release_with("id", "\"nostr:" + bech32("nevent", nevent) + "\""), ""},
        {release_with("id", '"' + id_hex.substr(1) + '"'), "invalid event ID"},
        {release_with("id", "\"" + bech32("npub", pubkey) + "\""), "invalid event ID"},
        {release_with("id", "\"nostr:" + id_hex + "\""), "invalid event ID"},
        {release_with("id", "5"), "invalid type: integer `5`, expected a string"},
        {release_with("pubkey", "\"" + bech32("npub", pubkey) + "\""), ""},
        {release_with("pubkey", "\"nostr:" + bech32("nprofile", nprofile) + "\""), ""},
        {release_with("pubkey", '"' + id_hex.substr(2) + '"'), "invalid public key"},
        {release_with("sig", '"' + sig_hex.substr(1) + '"'), "invalid signature"},
        {release_with("kind", "65535"), ""},
        {release_with("kind", "65536"), "invalid value: integer `65536`, expected u16"},
        {release_with("created_at", "18446744073709551615"), ""},
        {release_with("created_at", "-1"), "invalid value: integer `-1`, expected u64"},
        {release_with("created_at", "1.5"), "invalid type: floating point `1.5`, expected u64"},
        {release_with("tags", "[]"), ""},
        {release_with("tags", "[[]]"), "empty tag"},
        {release_with("tags", R"([["t"],[]])"), "empty tag"},
        {release_with("tags", "null"), "invalid type: null, expected a sequence"},
        {release_with("tags", R"([["t",1]])"), "invalid type: integer `1`, expected a string"},
        {release_with("sig", ""), "missing field `sig`"},
        {release_with("id", "", R"("id":null)"), "invalid type: null, expected a string"},
        {release_with("kind", "1064", R"("kind":1)"), "duplicate field `kind`"},
        {"[\"" + id_hex + "\",\"" + pubkey_hex + "\",1,1064,[],\"\",\"" + sig_hex + "\"]", ""},
        {"[\"" + id_hex + "\",\"" + pubkey_hex + "\",1,1064,[],\"\"]",
         "invalid length 6, expected struct ReleaseEvent with 7 elements"},
        {"[\"" + id_hex + "\",\"" + pubkey_hex + "\",1,1064,[],\"\",\"" + sig_hex + "\",1]",
         "trailing characters"},
    };
    for (const auto& [document, fault] : cases) {
        SCOPED_TRACE(document);
        const auto from_text = records::parse_release_event(document);
        expect_outcome(from_text, fault);
        expect_same_outcome(from_text, records::parse_release_event_bytes(document));
        if (from_text) {
            // The cases that read all name the same id and key, whatever the notation, so one
            // comparison serves them all.
            EXPECT_EQ(text::hex_encode(from_text->id.bytes), id_hex);
            EXPECT_EQ(text::hex_encode(from_text->pubkey.bytes), pubkey_hex);
        }
    }
    // The fault points just behind the empty tag.
    const std::string empty_tag = release_with("tags", "[[]]");
    // Columns count from 1, so with the match at index i the bracket closing the inner array is at
    // column i + 3.
    EXPECT_EQ(records::parse_release_event(empty_tag).error(),
              "empty tag at line 1 column " + std::to_string(empty_tag.find("[[]]") + 3));
}

TEST(ReleaseEventRecordTest, CompactFormIsFixedOrderLowercaseAndFourHundredFortyEightBytes) {
    const std::string expected =
        R"({"id":")" + id_hex + R"(","pubkey":")" + pubkey_hex +
        R"(","created_at":1700000000,"kind":1064,"tags":[["t","zuvo-plugin-release-v1"],["x",")" +
        digest_hex + R"("]],"content":"","sig":")" + text::hex_encode(text::hex_decode(sig_hex).value()) +
        R"("})";
    // 320 of these bytes are hex digits: 64 each for the id, the key and the digest, and 128 for
    // the signature.
    EXPECT_EQ(expected.size(), 448u);
    // The input differs from the expected text in member order, in the case of its hex and by an
    // extra key. None of this may survive writing.
    const auto event =
        records::parse_release_event(release_with("id", '"' + upper_case(id_hex) + '"', R"("relays":[])"));
    ASSERT_TRUE(event) << event.error();
    EXPECT_EQ(records::encode_release_event_json(*event), expected);
    EXPECT_EQ(records::parse_release_event(expected).value(), *event);
}

}  // namespace
