// The relay's general door through the dispatcher against the loopback relay: which requests
// reach the relay and exactly as what bytes, which posted events are screened out before any
// request is made, and which requests are signed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/identity/identity_operations.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"
#include "core/text/percent_encoding.hpp"
#include "testing/app/relay_door_fixture.hpp"
#include "testing/event_builders.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::relay::pass_through {
namespace {

using nlohmann::json;
using platform::shell::AnswerKind;
using zuvo::testing::hex64;
using zuvo::testing::RecordedAnswer;
using zuvo::testing::ScriptedReply;
using zuvo::testing::uuid_of;

// Adds to the door fixture the helpers that send requests and build signed or sealed events. The
// helpers that take a host can act for any key, while the member ones act for the fixture's own
// person.
class RelayHttpTest : public zuvo::testing::RelayDoorTest {
protected:
    // Without a body the "body" key is left out of the payload altogether, which is how the tests
    // tell an absent body from an empty one.
    RecordedAnswer send(std::string path, std::string method, std::optional<std::string> body) {
        json payload = {
            {"community", relay->origin()}, {"path", std::move(path)}, {"method", std::move(method)}};
        if (body) {
            payload["body"] = std::move(*body);
        }
        return call("relay_http", std::move(payload));
    }

    // The event is written with the project's own dump, the same call the tests use to work out
    // which bytes the relay should have received.
    RecordedAnswer post_event(const json& event) { return send("/events", "POST", zuvo::json::dump(event)); }

    // An event of the given key whose content is the plaintext sealed to that key.
    static json sealed_event(const identity::IdentityHost& host, std::uint16_t kind,
                             std::vector<crypto::Tag> tags, const std::string& plaintext) {
        // Sealing comes first because the signature has to cover the sealed text. A failed step
        // makes value() throw, so a broken setup cannot pass for a refusal by the door.
        const auto content = identity::identity_seal_kit(host, plaintext, identity::KitSealing::Seal).value();
        const auto event = identity::identity_sign_event(
            host, {.created_at = 1'700'000'000, .kind = kind, .tags = std::move(tags), .content = content},
            1 << 20);
        return crypto::signed_event_json(event.value());
    }

    json own_sealed(std::uint16_t kind, std::vector<crypto::Tag> tags, const std::string& plaintext) const {
        return sealed_event(*identity.host, kind, std::move(tags), plaintext);
    }

    // The content is left empty, which suits kinds that are judged by signature and tags and have
    // nothing to open.
    static json signed_as(const identity::IdentityHost& host, std::uint16_t kind,
                          std::vector<crypto::Tag> tags) {
        return crypto::signed_event_json(
            identity::identity_sign_event(
                host, {.created_at = 1'700'000'000, .kind = kind, .tags = std::move(tags), .content = ""},
                1 << 20)
                .value());
    }

    json signed_by_person(std::uint16_t kind, std::vector<crypto::Tag> tags) const {
        return signed_as(*identity.host, kind, std::move(tags));
    }

    // Builds a kit through the commands a page would use: one call seals the record, the next
    // signs the event around it. The "d" tag has to match the record inside, so ":team:ops"
    // repeats its type "team" and id "ops" after the encoded community.
    json kit_event() {
        const json record = {
            {"version", 1},
            {"deleted", false},
            {"community", relay->origin()},
            {"value", {{"type", "team"}, {"id", "ops"}, {"name", "Ops"}, {"agents", json::array()}}}};
        const std::string sealed =
            call("relay_kit_prepare", {{"community", relay->origin()}, {"record", record}}).value;
        const std::string d =
            "zuvo-channel-kit-v1:" + text::percent_encode_kit_text(relay->origin()) + ":team:ops";
        const json event = {
            {"kind", 30078},
            {"created_at", 1},
            {"tags", json::array({json::array({"d", d}), json::array({"t", "zuvo-channel-kit-v1"})})},
            {"content", sealed}};
        return call("relay_kit_sign", {{"community", relay->origin()}, {"event", event}}).value;
    }

    // The order matters to the screening test, which edits by position: [1][1] is the name and
    // [2][1] the visibility.
    static std::vector<crypto::Tag> channel_creation_tags() {
        return {{"h", uuid_of('4')}, {"name", "General"}, {"visibility", "open"}, {"channel_type", "stream"}};
    }

    // A count of zero after a refusal shows that the door answered by itself and the relay was
    // never asked.
    std::size_t requests_seen() const { return relay->requests().size(); }
};

TEST_F(RelayHttpTest, SendsTheBodyByteForByteSignedOnlyWhenPosting) {
    // The two spaces before "pad" are deliberate: parsing and writing the body again would drop
    // them, and the byte comparison below would fail.
    std::string body = R"({"filters":[{"kinds":[1]}],  "pad":")";
    // Fills the body to the exact limit. The opening text has 36 characters and the closing two
    // are added last, so 1,048,576 - 36 - 2 = 1,048,538 spaces go between them.
    body += std::string(1'048'576 - body.size() - 2, ' ') + "\"}";
    ASSERT_EQ(body.size(), 1'048'576u);
    // An HTTP error is scripted on purpose: the command must still succeed and hand over status
    // 403 with its body unchanged.
    relay->enqueue(ScriptedReply::with_body(403, R"({"error":"restricted"})"));
    const RecordedAnswer answer = send("/query", "POST", body);
    ASSERT_EQ(answer.kind, AnswerKind::Success) << answer.value;
    EXPECT_EQ(answer.value["status"], 403);
    EXPECT_EQ(answer.value["body"], R"({"error":"restricted"})");
    const RecordedAnswer policy = send("/api/join-policy", "GET", std::nullopt);
    EXPECT_EQ(policy.kind, AnswerKind::Success) << policy.value;

    const auto received = relay->requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/query");
    EXPECT_EQ(received[0].body, body);
    // A fatal assertion, because the header is dereferenced on the next line and again for the
    // judge.
    ASSERT_TRUE(received[0].header("Authorization"));
    const json authorization = zuvo::testing::decode_authorization(*received[0].header("Authorization"));
    EXPECT_EQ(authorization["pubkey"], own_key());
    EXPECT_EQ(received[1].method, "GET");
    EXPECT_EQ(received[1].target, "/api/join-policy");
    EXPECT_FALSE(received[1].header("Authorization"));
    EXPECT_EQ(received[1].header("Accept"), "application/nostr+json");
    EXPECT_TRUE(received[1].body.empty());

    // A separate Node script judges the authorization against the URL, method and body that were
    // really used, so the signing code is not checked by its own helpers. The body travels as hex,
    // which keeps its bytes exact inside the JSON line.
    const json judged = {{"authorization", *received[0].header("Authorization")},
                         {"url", relay->url("/query")},
                         {"method", "POST"},
                         {"body", text::hex_encode(std::span(
                                      reinterpret_cast<const std::uint8_t*>(body.data()), body.size()))}};
    EXPECT_EQ(zuvo::testing::run_node_judge("nip98.mjs", {judged.dump()}), std::vector<std::string>{"ok"});
}

TEST_F(RelayHttpTest, RefusesRoutesAndBodiesBeforeSendingAnything) {
    // One byte more than the body that the previous test sends with success.
    const std::string oversized(1'048'577, ' ');
    struct Case {
        std::string path;
        std::string method;
        std::optional<std::string> body;
        std::string text;
    };
    // The second row pairs an unknown path with an oversized body to fix the order of the checks:
    // the route answers first. The duplicate-key rows cover the top level and an object nested in
    // a tag. Among the numbers, 65536 is one past the largest 16-bit kind and 18446744073709551616
    // is 2^64, one past the largest unsigned 64-bit integer.
    const std::vector<Case> cases = {
        {"/query", "POST", oversized, "Invalid relay request body"},
        {"/secret", "POST", oversized, "Unsupported relay request"},
        {"/query", "GET", std::nullopt, "Unsupported relay request"},
        {"/api/join-policy", "GET", "{}", "Invalid relay request body"},
        {"/query", "POST", std::nullopt, "Invalid relay request body"},
        {"/events", "POST", "{\"kind\":", "Invalid relay request body"},
        {"/events", "POST", R"({"kind":9002,"tags":[],"kind":1})", "Invalid relay request body"},
        {"/events", "POST", R"({"kind":1,"tags":[{"a":1,"a":2}]})", "Invalid relay request body"},
        // A relay may read any of these numbers as a kind of its own (106546 and -24526 wrap to 41010).
        {"/events", "POST", R"({"kind":-1})", "Invalid relay request body"},
        {"/events", "POST", R"({"kind":-24526})", "Invalid relay request body"},
        {"/events", "POST", R"({"kind":-0})", "Invalid relay request body"},
        {"/events", "POST", R"({"kind":65536})", "Invalid relay request body"},
        {"/events", "POST", R"({"kind":106546})", "Invalid relay request body"},
        {"/events", "POST", R"({"kind":18446744073709551616})", "Invalid relay request body"},
        {"/events", "POST", R"({"kind":1.0})", "Invalid relay request body"},
        {"/events", "POST", R"({"kind":1E0})", "Invalid relay request body"},
        {"/events", "POST", R"({"kind":9002.5})", "Invalid relay request body"},
    };
    // Non-fatal expectations let the remaining rows run after a mismatch, and the path and method
    // printed with it tell which row it was.
    for (const Case& each : cases) {
        EXPECT_EQ(send(each.path, each.method, each.body).value, each.text)
            << each.path << " " << each.method;
    }
    EXPECT_EQ(requests_seen(), 0u);
}

TEST_F(RelayHttpTest, PostsBodiesWithoutAKindUnscreened) {
    // These bodies hold either no kind that counts or a number with no screen. An array is no
    // event object, and "41010" in quotes is a string, so it does not meet the refusal that the
    // number 41010 gets. The value 65535 is the upper end of the accepted range.
    const std::vector<std::string> bodies = {R"([9002,"x"])",    R"({"content":"hi"})", R"({"kind":"41010"})",
                                             R"({"kind":null})", R"({"kind":1})",       R"({"kind":65535})"};
    for (const std::string& body : bodies) {
        EXPECT_EQ(send("/events", "POST", body).kind, AnswerKind::Success) << body;
    }
    const auto received = relay->requests();
    // The sizes must agree before the loop indexes both lists side by side.
    ASSERT_EQ(received.size(), bodies.size());
    for (std::size_t index = 0; index < bodies.size(); ++index) {
        EXPECT_EQ(received[index].body, bodies[index]);
    }
}

TEST_F(RelayHttpTest, ScreensPostedEventsByKind) {
    // A second signed-in identity produces events whose signatures are valid but belong to another
    // key. Its host is rebuilt after the key text is saved, and only then used to sign.
    zuvo::testing::IdentityFixture stranger;
    stranger.save_identity_text(zuvo::testing::IdentityFixture::nsec_of(9));
    stranger.rebuild_host();
    const std::string main_agent = zuvo::json::dump(json{{"version", 1}, {"agent", hex64('a')}});
    // With an expiration these tags tell of a closed reminder, so the sealed status must be "done"
    // or "cancelled". Using closed[0] alone drops the expiration and leaves no state to read.
    const std::vector<crypto::Tag> closed = {{"d", std::string(32, 'd')}, {"expiration", "1800000000"}};
    const json kit = kit_event();
    // The tags are copied from a kit that passes, and the content "{}" is no kit. The expected
    // signature error shows that the signer is judged before the content is opened.
    const json stranger_kit =
        sealed_event(*stranger.host, 30078, kit["tags"].get<std::vector<crypto::Tag>>(), "{}");
    // The name is changed after signing, so the signature no longer covers the tags and
    // verification fails.
    json altered_creation = signed_by_person(9007, channel_creation_tags());
    altered_creation["tags"][1][1] = "Renamed";
    // Here the visibility is changed before signing, so the signature holds and the refusal has to
    // come from the channel's own tag rules.
    std::vector<crypto::Tag> bad_creation = channel_creation_tags();
    bad_creation[2][1] = "hidden";
    struct Case {
        std::string label;
        json event;
        std::string text;
    };
    // The expected text tells which step refused the event. The sidebar rows with wrong tags fail
    // as a record, while the one with good tags and {"version":2} gets as far as the payload
    // rules. The row tagged "notes" names no sidebar preference, so it falls through to the kit
    // screen and gets the kit's error.
    const std::vector<Case> refused = {
        {"a direct-message request", signed_by_person(41010, {{"p", hex64('c')}}),
         "Choose between one and eight other people."},
        {"a channel change", signed_by_person(9002, {{"h", uuid_of('1')}}), "Invalid outgoing signature"},
        {"a sidebar record with a third tag",
         own_sealed(30078, {{"d", "channel-sort"}, {"t", "channel-sort"}, {"client-id", "x"}}, "{}"),
         "Invalid sidebar record"},
        {"a sidebar record without its t tag", own_sealed(30078, {{"d", "channel-sort"}}, "{}"),
         "Invalid sidebar record"},
        {"a sidebar record of the wrong shape",
         own_sealed(30078, {{"d", "main-agent"}, {"t", "main-agent"}}, R"({"version":2})"),
         "Invalid sidebar payload"},
        {"a sidebar record of another key",
         sealed_event(*stranger.host, 30078, {{"d", "main-agent"}, {"t", "main-agent"}}, main_agent),
         "Invalid outgoing signature"},
        {"another key's kit", stranger_kit, "Invalid outgoing signature"},
        {"a kit event that is no kit", own_sealed(30078, {{"d", "notes"}}, "{}"), "Invalid channel recipe"},
        {"another key's reminder",
         sealed_event(*stranger.host, 30300, closed, R"({"note":"call","status":"done"})"),
         "Invalid outgoing signature"},
        {"a closed reminder still pending",
         own_sealed(30300, closed, R"({"note":"call","status":"pending"})"), "Invalid reminder"},
        {"a reminder without its state", own_sealed(30300, {closed[0]}, R"({"note":"call","status":"done"})"),
         "Invalid reminder"},
        {"an altered channel creation", altered_creation, "Invalid outgoing signature"},
        {"a channel creation against its rules", signed_by_person(9007, bad_creation),
         "Agent enrollment or channel operation unavailable or invalid"},
    };
    for (const Case& each : refused) {
        EXPECT_EQ(post_event(each.event).value, each.text) << each.label;
    }
    // Checked before the passing events are sent, so their requests cannot hide one that slipped
    // through.
    EXPECT_EQ(requests_seen(), 0u);

    // Two of these are the counterparts of refused rows: the same closed tags with an agreeing
    // status, and the same creation tags left unaltered.
    const std::vector<json> passed = {
        own_sealed(30078, {{"d", "main-agent"}, {"t", "main-agent"}}, main_agent),
        kit,
        own_sealed(30300, closed, R"({"note":"call","status":"done"})"),
        own_sealed(30300, closed, R"({"note":"call","status":"cancelled"})"),
        signed_by_person(9007, channel_creation_tags()),
    };
    for (const json& event : passed) {
        // The message is cut to 200 characters because the sealed content would flood the output.
        EXPECT_EQ(post_event(event).kind, AnswerKind::Success) << event.dump().substr(0, 200);
    }
    const auto received = relay->requests();
    ASSERT_EQ(received.size(), passed.size());
    EXPECT_EQ(received.back().body, zuvo::json::dump(passed.back()));
}

// The body of `event` with its kind written as `written` in place of the integer.
std::string with_kind_written(const json& event, const std::string& written) {
    // The kind is replaced in the text, not in the JSON value, because writing a value again would
    // choose the notation itself. The other bytes, signature included, stay as they were.
    std::string body = zuvo::json::dump(event);
    // The key is part of the search text, so the same digits inside a timestamp, id or signature
    // cannot match. For kind 9007, "kind":9007 becomes "kind":9007.0 or "kind":9.007e3.
    const std::string integer = "\"kind\":" + std::to_string(event.at("kind").get<std::uint16_t>());
    const std::size_t at = body.find(integer);
    EXPECT_NE(at, std::string::npos) << body;
    return body.replace(at, integer.size(), "\"kind\":" + written);
}

// 41010 as "4.101e4": one digit, the others as a fraction without trailing zeros, the exponent.
std::string exponent_form(std::uint16_t kind) {
    const std::string digits = std::to_string(kind);
    std::string fraction = digits.substr(1);
    // For 30300 the fraction "0300" loses its trailing zeros and gives "3.03e4". If the fraction
    // were all zeros, find_last_not_of would return npos, npos + 1 wraps to 0, and the erase
    // empties it, so 40000 would give "4e4".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return digits.substr(0, 1) + (fraction.empty() ? "" : "." + fraction) + "e" +
           std::to_string(digits.size() - 1);
}

TEST_F(RelayHttpTest, ScreenedKindsWrittenWithAFractionOrAnExponentAreRefused) {
    const std::vector<crypto::Tag> closed = {{"d", std::string(32, 'd')}, {"expiration", "1800000000"}};
    const std::string main_agent = zuvo::json::dump(json{{"version", 1}, {"agent", hex64('a')}});
    struct Case {
        json event;
        // The answer to the event with its kind written as an integer; none when it is sent.
        std::optional<std::string> as_integer;
    };
    // An empty second field marks an event that passes as an integer, so for those rows the
    // notation of the kind is the sole reason for the refusal.
    std::vector<Case> cases = {
        {signed_by_person(41010, {{"p", hex64('c')}}), "Choose between one and eight other people."},
        {own_sealed(30078, {{"d", "main-agent"}, {"t", "main-agent"}}, main_agent), std::nullopt},
        {kit_event(), std::nullopt},
        {own_sealed(30300, closed, R"({"note":"call","status":"done"})"), std::nullopt},
        {signed_by_person(9007, channel_creation_tags()), std::nullopt},
    };
    // These events are correctly signed by the person and still get the signature error, because
    // their kind alone rules them out.
    for (const std::uint16_t kind : {9002, 9008, 9021, 9022, 9035, 9036, 41012}) {
        cases.push_back({signed_by_person(kind, {{"h", uuid_of('1')}}), "Invalid outgoing signature"});
    }
    std::vector<std::string> sent;
    for (const Case& each : cases) {
        const auto kind = each.event.at("kind").get<std::uint16_t>();
        // Both spellings equal the integer in value: 9002 is tried as "9002.0" and "9.002e3". They
        // must be refused as a body, not read as a kind and not let through unscreened.
        for (const std::string& written : {std::to_string(kind) + ".0", exponent_form(kind)}) {
            EXPECT_EQ(send("/events", "POST", with_kind_written(each.event, written)).value,
                      "Invalid relay request body")
                << written;
        }
        // Sending the same event with its integer kind shows that the event itself was not what
        // failed above.
        const RecordedAnswer answer = post_event(each.event);
        if (each.as_integer) {
            EXPECT_EQ(answer.value, *each.as_integer) << kind;
        } else {
            EXPECT_EQ(answer.kind, AnswerKind::Success) << kind << " " << answer.value;
            sent.push_back(zuvo::json::dump(each.event));
        }
    }
    // Only the integer spellings of the passing rows may have arrived, in the order sent. A
    // fraction or exponent spelling that got through would raise the count.
    const auto received = relay->requests();
    ASSERT_EQ(received.size(), sent.size());
    for (std::size_t index = 0; index < sent.size(); ++index) {
        EXPECT_EQ(received[index].body, sent[index]);
    }
}

TEST_F(RelayHttpTest, WithNobodySignedInGuardedKindsAnswerTheIdentity) {
    // The event is signed while the fixture's person is still in place, so it is valid and the
    // missing identity is what decides the answer.
    const json creation = signed_by_person(9007, channel_creation_tags());
    zuvo::testing::IdentityFixture nobody;
    // Replaces the managed states of the fixture, so the next call finds a host with nobody signed
    // in. The relay client has to be registered again because the new states start out empty.
    m_states = std::make_shared<app::dispatch::ManagedStates>();
    m_states->manage(std::make_shared<app::identity::IdentityHost>(*nobody.host));
    m_states->manage(std::shared_ptr<app::relay::RelayHttpClient>(zuvo::testing::client_for(*relay)));
    EXPECT_EQ(post_event(creation).value, "Sign in first");
    EXPECT_EQ(requests_seen(), 0u);
}

}  // namespace
}  // namespace zuvo::app::relay::pass_through
