/*
 * Checks the JSON form of the pairing messages in both directions. Exact texts pin what the
 * encoder writes, a round trip over sample messages shows that nothing is lost, and a table of
 * texts shows what the decoder accepts, normalises or refuses. The last tests pin error texts and
 * the nesting limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "pairing/messages/pairing_message.hpp"

namespace zuvo::pairing {
namespace {

// The phone is a separate program, so member names, spellings and values are fixed by comparing
// whole texts. Member order is pinned too, although the decoder takes any order.
TEST(PairingMessageTest, WritesTheExactFormsOfTheProtocol) {
    EXPECT_EQ(encode_pairing_message(CodeRejected{"r-1", 4}),
              R"({"type":"code-rejected","request_id":"r-1","remaining_attempts":4})");
    EXPECT_EQ(encode_pairing_message(Abort{AbortReason::UserDenied}),
              R"({"type":"abort","reason":"user_denied"})");
    EXPECT_EQ(encode_pairing_message(Complete{true}), R"({"type":"complete","success":true})");
    EXPECT_EQ(encode_pairing_message(DesktopCode{}), R"({"type":"desktop-code"})");
    // A missing confirmation is left out of the text altogether, not written as null.
    EXPECT_EQ(encode_pairing_message(Offer{"ab", 1, std::nullopt}),
              R"({"type":"offer","session_id":"ab","version":1})");
    EXPECT_EQ(
        encode_pairing_message(
            Payload{PayloadType::Custom, SecretBytes(std::string_view("q\"\\/\x01\n\xC3\xA9"))}),
        "{\"type\":\"payload\",\"payload_type\":\"custom\",\"payload\":\"q\\\"\\\\/\\u0001\\n\xC3\xA9\"}");
}

TEST(PairingMessageTest, EveryAlternativeReadsBackAndWritesTheSameBytes) {
    // Includes the edges of the number fields, 4294967295 for the version and 255 for the
    // remaining attempts, along with an empty payload and texts that need escaping.
    const PairingMessage messages[] = {
        Offer{"00ff", 4294967295, "desktop-code-v1"},
        Offer{"00ff", 1, std::nullopt},
        DesktopCode{},
        CodeSubmit{SecretBytes(std::string_view("123456")), "request \"one\"\t"},
        CodeRejected{"r", 255},
        SasConfirm{"0123abcd"},
        Payload{PayloadType::Nsec, SecretBytes(std::string_view("{\"a\":[1,2]}\x1f"))},
        Payload{PayloadType::Bunker, SecretBytes(std::string_view(""))},
        Payload{PayloadType::Connect, SecretBytes(std::string_view("c"))},
        Complete{false},
        Abort{AbortReason::SasMismatch},
        Abort{AbortReason::Timeout},
        Abort{AbortReason::ProtocolError},
        Abort{AbortReason::Unknown},
    };
    for (const PairingMessage& message : messages) {
        const std::string text = encode_pairing_message(message);
        const auto read = decode_pairing_message(text);
        // Stops at a refused text, since the lines below dereference the result.
        ASSERT_TRUE(read.has_value()) << text << ": " << read.error();
        EXPECT_EQ(*read, message) << text;
        // Comparing the second text as well catches a field that the message comparison might
        // overlook.
        EXPECT_EQ(encode_pairing_message(*read), text);
    }
}

// One row of the decoder table. Comparing the rewritten text rather than the message shows
// defaults and normalised values plainly.
struct ReadCase {
    std::string text;
    // The message written again, or empty when the text is refused.
    std::string written;
};

TEST(PairingMessageTest, ReadsWhatTheFormatAllowsAndRefusesTheRest) {
    // The rows mark several fine lines. An absent version means 1, but a null one is refused,
    // while a null confirmation counts as absent. Versions must be plain integers from 0 to
    // 4294967295, so 1.0 and 1e0 fail. An unknown abort reason becomes unknown, but an unknown
    // payload type is refused. Unknown members are skipped, whereas a repeated known member is an
    // error. Whitespace around the object is fine, other trailing text is not.
    const ReadCase cases[] = {
        {R"({"version":1,"session_id":"ab","type":"offer"})",
         R"({"type":"offer","session_id":"ab","version":1})"},
        {R"({"type":"offer","session_id":"ab"})", R"({"type":"offer","session_id":"ab","version":1})"},
        {R"({"type":"offer","session_id":"ab","version":null})", ""},
        {R"({"type":"offer","session_id":"ab","version":1.0})", ""},
        {R"({"type":"offer","session_id":"ab","version":1e0})", ""},
        {R"({"type":"offer","session_id":"ab","version":-1})", ""},
        {R"({"type":"offer","session_id":"ab","version":4294967296})", ""},
        {R"({"type":"offer","session_id":"ab","confirmation":null})",
         R"({"type":"offer","session_id":"ab","version":1})"},
        {R"({"type":"offer","session_id":null})", ""},
        {R"({"type":"offer"})", ""},
        {R"({"type":"abort","reason":"bored"})", R"({"type":"abort","reason":"unknown"})"},
        {R"({"type":"abort","reason":7})", ""},
        {R"({"type":"payload","payload_type":"custom","payload":"x"})",
         R"({"type":"payload","payload_type":"custom","payload":"x"})"},
        {R"({"type":"payload","payload_type":"Custom","payload":"x"})", ""},
        {R"({"type":"payload","payload_type":"other","payload":"x"})", ""},
        {R"({"type":"desktop-code","extra":{"a":[1,{"b":null}]},"more":[[]]})", R"({"type":"desktop-code"})"},
        {R"({"type":"code-submit","code":123456,"request_id":"r"})", ""},
        {R"({"type":"code-submit","code":"1\u0032","request_id":"r"})",
         R"({"type":"code-submit","code":"12","request_id":"r"})"},
        {R"({"type":"code-rejected","request_id":"r","remaining_attempts":255})",
         R"({"type":"code-rejected","request_id":"r","remaining_attempts":255})"},
        {R"({"type":"code-rejected","request_id":"r","remaining_attempts":256})", ""},
        {R"({"type":"code-rejected","request_id":"r","remaining_attempts":-1})", ""},
        {R"({"type":"code-rejected","request_id":"r","request_id":"s","remaining_attempts":1})", ""},
        {R"({"type":"complete","success":true,"type":"complete"})", ""},
        {R"({"type":"complete","success":"true"})", ""},
        {R"({"type":"Complete","success":true})", ""},
        {R"({"type":7,"success":true})", ""},
        {R"({"success":true})", ""},
        {"{\"type\":\"complete\",\"success\":true}\r\n", R"({"type":"complete","success":true})"},
        {" \t{\"type\":\"complete\",\"success\":true} ", R"({"type":"complete","success":true})"},
        {R"({"type":"complete","success":true}{"type":"complete","success":true})", ""},
        {R"({"type":"complete","success":true} x)", ""},
        {R"(["complete",true])", ""},
        {R"("complete")", ""},
        {R"({"type":"complete","success":true,})", ""},
        {R"({"type":"complete","success":true)", ""},
        {"{\"type\":\"sas-confirm\",\"transcript_hash\":\"\xff\"}", ""},
    };
    for (const ReadCase& read_case : cases) {
        const auto read = decode_pairing_message(read_case.text);
        // No message encodes to an empty text, so the empty string can mark refusal without
        // clashing with a real result.
        if (read_case.written.empty()) {
            EXPECT_FALSE(read.has_value()) << read_case.text;
        } else {
            ASSERT_TRUE(read.has_value()) << read_case.text << ": " << read.error();
            EXPECT_EQ(encode_pairing_message(*read), read_case.written) << read_case.text;
        }
    }
}

// Pins the wording for four different faults. In the first, the second "type" has the same value
// as the first, yet the repetition alone is enough to refuse the text.
TEST(PairingMessageTest, RefusalsNameTheirFault) {
    EXPECT_EQ(decode_pairing_message(R"({"type":"complete","success":true,"type":"complete"})").error(),
              "repeated member \"type\"");
    EXPECT_EQ(decode_pairing_message(R"({"type":"offer"})").error(), "missing field `session_id`");
    EXPECT_EQ(decode_pairing_message(R"([1])").error(), "the message is not a JSON object");
    EXPECT_EQ(decode_pairing_message(R"({"type":"nope"})").error(), "\"type\" names no message: nope");
}

// An ignored member nested `levels` deep inside the message object.
std::string nested_in_ignored_member(std::size_t levels) {
    return R"({"type":"desktop-code","ignored":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
}

TEST(PairingMessageTest, NestingCountsTheMessageObjectAndStopsAt127Levels) {
    // The limit also holds inside a member the decoder ignores, so skipping a value still counts
    // its depth. 127 is the last depth accepted and 128 the first refused.
    EXPECT_TRUE(decode_pairing_message(nested_in_ignored_member(127)).has_value());
    const auto refused = decode_pairing_message(nested_in_ignored_member(128));
    ASSERT_FALSE(refused.has_value());
    // Only the start of the error is compared, which leaves the rest of the wording free.
    EXPECT_TRUE(refused.error().starts_with("recursion limit exceeded")) << refused.error();
}

}  // namespace
}  // namespace zuvo::pairing
