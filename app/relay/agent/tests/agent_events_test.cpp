// The envelope check, the observer decoding and the reply reader over events an
// independent Node program signs and seals as the agent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "app/identity/relay_event_signing.hpp"
#include "app/relay/agent/agent_envelope.hpp"
#include "app/relay/agent/memory_reply.hpp"
#include "app/relay/agent/observer_event.hpp"
#include "core/crypto/keys.hpp"
#include "core/json/json.hpp"
#include "testing/node_judge.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::app::relay::agent::agent_event_cases {
namespace {

using nlohmann::json;

constexpr std::uint64_t frame_time = 1'700'000'000;
// The agent signs and seals with 32 bytes of 7, and the viewer opens with 32 bytes of 5;
// observer_order writes the agent's secret again as hex.
const std::vector<std::uint8_t> agent_secret(32, 7);
const std::vector<std::uint8_t> viewer_secret(32, 5);

std::string public_key_of(const std::vector<std::uint8_t>& secret) {
    return crypto::public_key_hex(secret).value();
}

// Node's events, one per order.
std::vector<crypto::AgentEvent> made_by_node(const std::vector<json>& orders) {
    // Answers are matched to orders by position, so tests can refer to an event by the index of
    // its order.
    std::vector<std::string> lines;
    for (const json& order : orders) {
        lines.push_back(order.dump());
    }
    std::vector<crypto::AgentEvent> events;
    for (const std::string& answer : zuvo::testing::run_node_judge("agent_event_maker.mjs", lines)) {
        // value() throws when an answer is no readable event, which fails the test at once instead
        // of passing on a broken event.
        events.push_back(crypto::read_agent_event_value(json::parse(answer)).value());
    }
    return events;
}

// Orders an event that the agent signs and whose plaintext is sealed for the viewer. Tags and date
// are passed in unchecked, so a test can ask for an event that is properly signed but breaks one
// observer rule.
json observer_order(std::uint16_t kind, std::uint64_t created_at, json tags,
                    std::string plaintext = "{\"cpu\":1}") {
    return {{"make", "event"},
            {"secret", "0707070707070707070707070707070707070707070707070707070707070707"},
            {"peer", public_key_of(viewer_secret)},
            {"kind", kind},
            {"created_at", created_at},
            {"tags", std::move(tags)},
            {"plaintext", std::move(plaintext)}};
}

// The three tags a live frame needs: its viewer, its agent and the telemetry mark.
json frame_tags() {
    return json::array({{"p", public_key_of(viewer_secret)},
                        {"agent", public_key_of(agent_secret)},
                        {"frame", "telemetry"}});
}

std::chrono::system_clock::time_point at(std::uint64_t seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// An event signed in process, for the size limits Node need not be asked about.
crypto::AgentEvent signed_here(std::vector<crypto::Tag> tags, std::string content) {
    // The fixed seed makes each run repeat the same random bytes.
    zuvo::testing::SeededRandomSource random(11);
    const auto signed_event =
        identity::sign_relay_event(agent_secret, {frame_time, 1, std::move(tags), std::move(content)},
                                   1u << 24, random)
            .value();
    // The values are placed by position, so their order has to follow the fields of AgentEvent.
    return crypto::AgentEvent{signed_event.id,         signed_event.pubkey, signed_event.sig,
                              signed_event.created_at, signed_event.kind,   signed_event.tags,
                              signed_event.content};
}

// First the limits are met exactly, then each is passed by the smallest step, and last the form,
// id and signature are spoiled one at a time.
TEST(AgentEnvelope, SizesFormsIdAndSignatureAreChecked) {
    const std::string element(4096, 'x');
    // This event stands at three limits at once: 64 tags of 16 elements of 4096 bytes, 4 MiB of
    // tag text in all.
    const std::vector<crypto::Tag> widest(64, crypto::Tag(16, element));
    EXPECT_TRUE(check_agent_envelope(signed_here(widest, "")).has_value());
    EXPECT_TRUE(check_agent_envelope(signed_here({}, std::string(agent_content_limit, 'c'))).has_value());

    // Each copy breaks one limit: 65 tags, 17 elements in the fourth tag, or 4097 bytes in the
    // first element.
    auto too_many = widest;
    too_many.push_back({"x"});
    auto too_long = widest;
    too_long[3].push_back("x");
    auto too_wide = widest;
    too_wide[0][0] += "x";
    // These events are signed after the change, so their ids and signatures hold and only the size
    // can be the reason.
    for (const crypto::AgentEvent& refused :
         {signed_here(too_many, ""), signed_here(too_long, ""), signed_here(too_wide, ""),
          signed_here({}, std::string(agent_content_limit + 1, 'c'))}) {
        EXPECT_EQ(check_agent_envelope(refused).error(), invalid_agent_envelope_error);
    }

    const crypto::AgentEvent good = signed_here({{"t", "x"}}, "hello");
    ASSERT_TRUE(check_agent_envelope(good).has_value());
    // Upper-case hex names the same bytes, but the id and the key are accepted in lower case only.
    auto upper_id = good;
    std::ranges::transform(upper_id.id, upper_id.id.begin(), ::toupper);
    auto upper_key = good;
    std::ranges::transform(upper_key.pubkey, upper_key.pubkey.begin(), ::toupper);
    auto not_hex_sig = good;
    not_hex_sig.sig = std::string(128, 'z');
    auto short_sig = good;
    short_sig.sig.pop_back();
    // The id is a hash that covers created_at, so moving the time by one second leaves an id that
    // no longer fits.
    auto moved_time = good;
    ++moved_time.created_at;
    auto other_sig = good;
    // The changed digit is still hex and the length is unchanged, so nothing short of verifying
    // the signature can notice it.
    other_sig.sig[10] = other_sig.sig[10] == '0' ? '1' : '0';
    for (const auto& refused : {upper_id, upper_key, not_hex_sig, short_sig, moved_time, other_sig}) {
        EXPECT_EQ(check_agent_envelope(refused).error(), invalid_agent_envelope_error);
    }

    // This reader judges only the shape: "a" passes as an id and the extra key is ignored, but a
    // missing field or an array in place of the object is refused.
    json object = json::parse(
        R"({"id":"a","pubkey":"b","sig":"c","created_at":1,"kind":2,"tags":[],"content":"","extra":0})");
    EXPECT_TRUE(read_signed_event_value(object).has_value());
    object.erase("sig");
    EXPECT_EQ(read_signed_event_value(object).error(), "missing field `sig`");
    EXPECT_FALSE(read_signed_event_value(json::array({"a", "b", "c", 1, 2, json::array(), ""})).has_value());
}

TEST(AgentObserver, NodeFramesOpenWithinTheirWindow) {
    const std::string viewer = public_key_of(viewer_secret);
    // By index: 0 is a proper frame and 1 an archive event without a frame tag. Then come frames
    // with one fault each: 2 has no frame tag, 3 names the viewer as agent, 4 has a third element
    // in its frame tag, 5 has two frame tags. 6 holds a JSON string and 7 has text after its JSON.
    const auto events = made_by_node({
        observer_order(24200, frame_time, frame_tags()),
        observer_order(44200, frame_time,
                       json::array({{"p", viewer}, {"agent", public_key_of(agent_secret)}})),
        observer_order(24200, frame_time,
                       json::array({{"p", viewer}, {"agent", public_key_of(agent_secret)}})),
        observer_order(24200, frame_time,
                       json::array({{"p", viewer}, {"agent", viewer}, {"frame", "telemetry"}})),
        observer_order(
            24200, frame_time,
            json::array(
                {{"p", viewer}, {"agent", public_key_of(agent_secret)}, {"frame", "telemetry", "x"}})),
        observer_order(24200, frame_time,
                       json::array({{"p", viewer},
                                    {"agent", public_key_of(agent_secret)},
                                    {"frame", "telemetry"},
                                    {"frame", "telemetry"}})),
        observer_order(24200, frame_time, frame_tags(), "\"just text\""),
        observer_order(24200, frame_time, frame_tags(), "{} x"),
    });
    // Opens an event as the viewer at the given second, as a live one unless replay is set.
    const auto decode = [&](const crypto::AgentEvent& event, std::uint64_t now, bool replay = false) {
        return decode_agent_observer_event(viewer_secret, viewer, event, replay, at(now));
    };
    const auto frame = decode(events[0], frame_time).value();
    EXPECT_EQ(frame, (json{{"agent", public_key_of(agent_secret)},
                           {"createdAt", frame_time},
                           {"id", events[0].id},
                           {"plaintext", "{\"cpu\":1}"}}));
    // Both ends of the live window are included: 300 seconds either way pass, 301 fail.
    EXPECT_TRUE(decode(events[0], frame_time + 300).has_value());
    EXPECT_TRUE(decode(events[0], frame_time - 300).has_value());
    EXPECT_EQ(decode(events[0], frame_time + 301).error(), invalid_observer_envelope_error);
    EXPECT_EQ(decode(events[0], frame_time - 301).error(), invalid_observer_envelope_error);
    // Ninety days of 86,400 seconds make 7,776,000; one second more is too old even for a replay.
    EXPECT_TRUE(decode(events[0], frame_time + 7'776'000, true).has_value());
    EXPECT_FALSE(decode(events[0], frame_time + 7'776'001, true).has_value());

    EXPECT_TRUE(decode(events[1], frame_time).has_value()) << "44200 needs no frame tag";
    for (std::size_t refused : {2u, 3u, 4u, 5u}) {
        EXPECT_EQ(decode(events[refused], frame_time).error(), invalid_observer_envelope_error) << refused;
    }
    // The quotes stay, because the text is returned as decrypted and not as the string it encodes.
    EXPECT_EQ(decode(events[6], frame_time).value()["plaintext"], "\"just text\"");
    EXPECT_EQ(decode(events[7], frame_time).error(), "Invalid observer frame");

    // The viewer named in the call still matches the "p" tag, so the envelope passes and the wrong
    // secret fails only at decryption.
    const std::vector<std::uint8_t> stranger(32, 9);
    EXPECT_EQ(decode_agent_observer_event(stranger, viewer, events[0], false, at(frame_time)).error(),
              "Invalid encrypted agent envelope");
    // One second before the epoch is refused as a clock error, before the event's date is compared
    // at all.
    EXPECT_EQ(decode_agent_observer_event(viewer_secret, viewer, events[0], false,
                                          std::chrono::system_clock::time_point(std::chrono::seconds(-1)))
                  .error(),
              "Invalid clock");
}

TEST(AgentObserver, ShortContentIsRefusedBeforeDecryption) {
    // Signed with 131 bytes that are no payload at all: were they decrypted, the text would
    // be the decryption failure's, not the envelope's.
    const std::string viewer = public_key_of(viewer_secret);
    zuvo::testing::SeededRandomSource random(12);
    const auto signed_event =
        identity::sign_relay_event(
            agent_secret,
            {frame_time,
             24200,
             {{"p", viewer}, {"agent", public_key_of(agent_secret)}, {"frame", "telemetry"}},
             std::string(131, 'A')},
            1u << 20, random)
            .value();
    const crypto::AgentEvent event{signed_event.id,         signed_event.pubkey, signed_event.sig,
                                   signed_event.created_at, signed_event.kind,   signed_event.tags,
                                   signed_event.content};
    EXPECT_EQ(decode_agent_observer_event(viewer_secret, viewer, event, false, at(frame_time)).error(),
              invalid_observer_envelope_error);
    // At 132 bytes the length rule no longer applies. The added byte breaks the signature, so the
    // decryption is called directly, without the envelope check.
    auto longer = event;
    longer.content.push_back('A');
    EXPECT_EQ(decrypt_observer_content(viewer_secret, event.pubkey, longer.content).error(),
              "Invalid encrypted agent envelope");
}

TEST(MemoryReply, ElementsAreReadOneByOne) {
    // The number 1e400 is well-formed but too large for a double, so its place stays empty while
    // its neighbours are read.
    const auto page = parse_memory_read_reply(" [ {\"id\":\"x\"}, 1e400, [1,2], \"s\" ] \n").value();
    ASSERT_EQ(page.size(), 4u);
    EXPECT_EQ(*page[0], json({{"id", "x"}}));
    EXPECT_FALSE(page[1].has_value());
    EXPECT_EQ(*page[2], json::array({1, 2}));
    EXPECT_TRUE(parse_memory_read_reply("[]").value().empty());

    // The text starts with one zero and the loop adds fifteen, which makes exactly one full page.
    std::string sixteen = "[0";
    for (int index = 1; index < 16; ++index) {
        sixteen += ",0";
    }
    EXPECT_EQ(parse_memory_read_reply(sixteen + "]").value().size(), 16u);
    // A seventeenth element, an object in place of the array, a trailing comma, text after the
    // end, a missing bracket, an empty reply and a broken literal. Unlike 1e400, malformed text
    // inside one element fails the whole reply.
    for (const std::string& refused :
         {sixteen + ",0]", std::string("{}"), std::string("[1,]"), std::string("[1] x"), std::string("[1"),
          std::string(""), std::string("[tru]")}) {
        EXPECT_EQ(parse_memory_read_reply(refused).error(), "Memory read failed") << refused;
    }
    // A repeated key is refused outright and neither value wins; whitespace around the object does
    // no harm.
    EXPECT_EQ(parse_memory_body("{\"a\":1,\"a\":2}").error(), "Invalid memory body");
    EXPECT_EQ(parse_memory_body(" {\"slug\":\"core\"} ").value(), json({{"slug", "core"}}));
}

}  // namespace
}  // namespace zuvo::app::relay::agent::agent_event_cases
