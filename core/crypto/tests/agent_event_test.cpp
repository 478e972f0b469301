/*
 * Checks how agent events are written and read back. The encoder's output is compared byte for
 * byte, then given to two readers: one takes the stored text, the other an already parsed JSON
 * value. Most inputs go through both, which must agree on the event or on the wording of the
 * refusal. Events are accepted as objects with named keys or as arrays in the order id, pubkey,
 * sig, created_at, kind, tags, content.
 */
#include "core/crypto/agent_event.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/parse.hpp"

namespace zuvo::crypto {
namespace {

const std::string agent_id(64, 'a');
const std::string agent_pubkey(64, 'b');
const std::string agent_sig(128, 'c');

AgentEvent sample_agent_event() {
    // The empty second tag, the quotes and the newline are there to exercise nesting and escaping
    // in the stored form.
    return {agent_id,        agent_pubkey, agent_sig, 1'700'000'000, 24200, {{"p", agent_pubkey}, {}},
            "hi \"there\"\n"};
}

// The object form with the keys in the given order and `kind` as given.
std::string event_object(std::string_view kind = "24200", std::string_view extra = "") {
    // The extra text goes in verbatim between two members, so it must be empty or end with a
    // comma.
    return R"({"id":")" + agent_id + R"(","pubkey":")" + agent_pubkey + R"(",)" + std::string(extra) +
           R"("created_at":1700000000,"kind":)" + std::string(kind) + R"(,"tags":[],"content":"x","sig":")" +
           agent_sig + R"("})";
}

TEST(AgentEventRecord, TheStoredFormIsExactAndReadsBack) {
    const AgentEvent event = sample_agent_event();
    // The encoder must append and leave what the string already holds. The prefix is five
    // characters long, which is why the readers below start at offset 5.
    std::string stored = "kept:";
    encode_agent_event(event, stored);
    EXPECT_EQ(stored, "kept:{\"id\":\"" + agent_id + "\",\"pubkey\":\"" + agent_pubkey + "\",\"sig\":\"" +
                          agent_sig + R"(","created_at":1700000000,"kind":24200,"tags":[["p",")" +
                          agent_pubkey + R"("],[]],"content":"hi \"there\"\n"})");
    const auto from_text = read_stored_agent_event(std::string_view(stored).substr(5));
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    EXPECT_EQ(*from_text, event);
    const auto from_value = read_agent_event_value(*json::parse(std::string_view(stored).substr(5)));
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(*from_value, event);
}

TEST(AgentEventRecord, NipOrderedObjectsAndExtraKeysRead) {
    for (const std::string& text :
         {event_object(), event_object("24200", R"("relay":{"deep":[[[1]]]},"seen":2,)")}) {
        // The added newline shows that the text reader accepts whitespace after the event.
        const auto from_text = read_stored_agent_event(text + "\n");
        ASSERT_TRUE(from_text.has_value()) << text << ": " << from_text.error();
        EXPECT_EQ(from_text->sig, agent_sig);
        EXPECT_EQ(from_text->content, "x");
        const auto from_value = read_agent_event_value(*json::parse(text));
        ASSERT_TRUE(from_value.has_value()) << from_value.error();
        EXPECT_EQ(*from_value, *from_text);
    }
    // Both ends of the 16-bit range are accepted; the refusal test tries -1 and 70000 outside it.
    for (const std::string_view kind : {"0", "65535"}) {
        EXPECT_TRUE(read_stored_agent_event(event_object(kind)).has_value()) << kind;
    }
    // The array form with the largest 64-bit time and a single tag that has no elements. The
    // one-letter id, key and signature show that reading checks their type and not their length.
    const std::string latest = R"(["i","p","s",18446744073709551615,1,[[]],""])";
    const auto edge = read_stored_agent_event(latest);
    ASSERT_TRUE(edge.has_value()) << edge.error();
    EXPECT_EQ(edge->created_at, 18446744073709551615u);
    EXPECT_EQ(edge->tags, std::vector<Tag>{Tag{}});
}

TEST(AgentEventRecord, RefusalsNameTheFault) {
    // An empty text_message means that both readers give the same wording. An empty value_message
    // means that the parsed form is not tried, as for the duplicate key. The array of eight
    // elements is the one case with two wordings: the value reader can count the elements, while
    // the text reader stops at the first one too many.
    struct Case {
        std::string text;
        std::string value_message;
        std::string text_message;
    };
    const std::vector<Case> cases{
        {event_object("70000"), "invalid value: integer `70000`, expected u16", ""},
        {event_object("-1"), "invalid value: integer `-1`, expected u16", ""},
        {R"(["i","p","s",-1,1,[],""])", "invalid value: integer `-1`, expected u64", ""},
        {R"(["i","p","s",1.5,1,[],""])", "invalid type: floating point `1.5`, expected u64", ""},
        {R"(["i","p","s",1,1,[["e",5]],""])", "invalid type: integer `5`, expected a string", ""},
        {R"({"id":"i","pubkey":"p","created_at":1,"kind":1,"tags":[],"content":""})", "missing field `sig`",
         ""},
        {R"({"id":"i","pubkey":"p","sig":"s","created_at":1,"kind":1,"content":""})", "missing field `tags`",
         ""},
        // The NIP-01 order as an array: the third element must be the signature text.
        {R"(["i","p",1,1,[],"","s"])", "invalid type: integer `1`, expected a string", ""},
        {R"(["i","p","s",1,1,[]])", "invalid length 6, expected struct AgentEvent with 7 elements", ""},
        {R"(["i","p","s",1,1,[],"",null])", "invalid length 8, expected fewer elements in array",
         "trailing characters"},
        {R"({"id":"i","id":"j"})", "", "duplicate field `id`"},
        {R"("event")", "invalid type: string \"event\", expected struct AgentEvent", ""},
    };
    for (const Case& each : cases) {
        const auto from_text = read_stored_agent_event(each.text);
        ASSERT_FALSE(from_text.has_value()) << each.text;
        const std::string& text_message = each.text_message.empty() ? each.value_message : each.text_message;
        // The text reader adds the position to its message. The comparison ends before the column
        // number, so the cases need not state it.
        EXPECT_TRUE(from_text.error().starts_with(text_message + " at line 1 column "))
            << each.text << ": " << from_text.error();
        if (!each.value_message.empty()) {
            const auto from_value = read_agent_event_value(*json::parse(each.text));
            ASSERT_FALSE(from_value.has_value()) << each.text;
            EXPECT_EQ(from_value.error(), each.value_message) << each.text;
        }
    }
    // Unlike the newline accepted earlier, other characters after a complete event are refused.
    EXPECT_FALSE(read_stored_agent_event(event_object() + "x").has_value());
}

}  // namespace
}  // namespace zuvo::crypto
