// The agent commands through the dispatcher as the page calls them: the proofs against the
// signatures an independent Node program computes, their refusals, and one observer frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "app/dispatch/command_table.hpp"
#include "app/relay/agent/agent_commands.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/text/hex.hpp"
#include "testing/app/dispatcher_fixture.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/node_judge.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::app::relay::agent::agent_command_cases {
namespace {

using nlohmann::json;
using platform::shell::AnswerKind;
using zuvo::testing::IdentityFixture;
using zuvo::testing::RecordedAnswer;

// The user's identity in these tests; proof_order spells the same byte as "05", so the two have to
// change together.
constexpr std::uint8_t own_byte = 5;
constexpr std::uint64_t frame_time = 1'700'000'000;
// Sixty-four hex digits 7 are the 32 bytes of 0x77 from which agent_key derives the agent's public
// key.
const std::string agent_secret_hex(64, '7');
constexpr std::string_view owner_required = "Explicit owner zuvo resolution required";
constexpr std::string_view log_unavailable = "Log authorization unavailable";
constexpr std::string_view https_only = "Relay access requires an HTTPS origin without credentials or a path";

std::string agent_key() {
    return crypto::public_key_hex(std::vector<std::uint8_t>(32, 0x77)).value();
}

std::string sha256_hex(std::string_view text) {
    return text::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

// What Node answers to each order, one line each.
std::vector<std::string> node_answers(const std::vector<json>& orders) {
    std::vector<std::string> lines;
    // dump() without an indent writes no line breaks, which keeps each order on the one line the
    // Node program reads.
    for (const json& order : orders) {
        lines.push_back(order.dump());
    }
    return zuvo::testing::run_node_judge("agent_event_maker.mjs", lines);
}

// Asks Node to sign the text with the user's own secret, 32 times the byte 5, so its signature can
// be compared with the one the command returns.
json proof_order(const std::string& text) {
    std::string own_secret;
    for (int index = 0; index < 32; ++index) {
        own_secret += "05";
    }
    return {{"make", "proof"}, {"secret", own_secret}, {"text", text}};
}

// Runs each command through a real dispatcher against a local test relay, with the identity of
// own_byte and a fixed clock.
class AgentCommandTest : public zuvo::testing::DispatcherTest {
protected:
    void SetUp() override {
        auto started = zuvo::testing::TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        identity.save_identity_text(IdentityFixture::nsec_of(own_byte));
        identity.rebuild_host();
        m_states->manage(std::make_shared<app::identity::IdentityHost>(*identity.host));
        // The client's clock stands at frame_time, so an event dated ten seconds earlier stays
        // live whenever the tests run.
        m_states->manage(std::shared_ptr<RelayHttpClient>(zuvo::testing::client_for(*relay, {}, [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(frame_time));
        })));
    }

    // Routes one command through a new dispatcher and page and returns its answer. Refusals come
    // back the same way as successes, so tests that care compare the kind as well as the value.
    RecordedAnswer call(const std::string& command, json payload) {
        auto commands = dispatcher(table);
        auto page = std::make_shared<zuvo::testing::RecordingPage>();
        auto invocation = make_call(command, std::move(payload), page);
        EXPECT_TRUE(commands.route_invoke(invocation));
        const auto answers = answers_of(*page);
        EXPECT_EQ(answers.size(), 1u) << command;
        // EXPECT_EQ does not stop the test, so an empty list must not reach front(); a default
        // answer then fails the caller's comparison instead.
        return answers.empty() ? RecordedAnswer{} : answers.front();
    }

    // The websocket form of the relay's address, which the proofs sign. Commands take the
    // community as relay->origin() instead and refuse this form there.
    std::string relay_url() const { return "wss://127.0.0.1:" + std::to_string(relay->port()); }

    static constexpr std::array table = {
        dispatch::DispatcherCommand{"relay_agent_log_proof", dispatch::Execution::Asynchronous, nullptr,
                                    &relay_agent_log_proof},
        dispatch::DispatcherCommand{"relay_agent_memories_read", dispatch::Execution::Asynchronous, nullptr,
                                    &relay_agent_memories_read},
        dispatch::DispatcherCommand{"relay_agent_observer", dispatch::Execution::Asynchronous, nullptr,
                                    &relay_agent_observer},
        dispatch::DispatcherCommand{"relay_agent_resolve", dispatch::Execution::Asynchronous, nullptr,
                                    &relay_agent_resolve},
    };

    std::unique_ptr<zuvo::testing::TestRelay> relay;
    IdentityFixture identity;
};

// The command signs a text made of the agent key and the relay URL, and Node signs the same text
// on its own. Equal signatures show that both the wording of the text and the signing agree.
TEST_F(AgentCommandTest, ResolutionIsSignedAsNodeSignsItAndOnlyWhenConfirmed) {
    const std::string own = IdentityFixture::public_key_of(own_byte);
    const json target = {{"pubkey", agent_key()}, {"owner", own}, {"confirmed", true}};
    // The community goes in as the HTTPS origin, while the answer below has to name the relay by
    // its wss URL.
    const RecordedAnswer answer =
        call("relay_agent_resolve", {{"community", relay->origin()}, {"target", target}});
    ASSERT_EQ(answer.kind, AnswerKind::Success) << answer.value;
    const auto expected =
        node_answers({proof_order("nostr:agent-community:" + agent_key() + ":" + relay_url())});
    EXPECT_EQ(answer.value, (json{{"owner", own},
                                  {"pubkey", agent_key()},
                                  {"relayUrl", relay_url()},
                                  {"signature", expected.at(0)}}));
    // A second call has to give the same signature, so signing may not mix in fresh randomness;
    // the comparison with Node depends on that too.
    EXPECT_EQ(call("relay_agent_resolve", {{"community", relay->origin()}, {"target", target}}).value,
              answer.value);

    // Upper-case hex stands for the same key bytes, yet the owner is accepted in lower case only.
    std::string upper_owner = own;
    std::ranges::transform(upper_owner, upper_owner.begin(), ::toupper);
    // In turn: confirmation false, null and absent, an upper-case owner, an agent that is the
    // owner itself, and an agent key one digit short. All share one error text, so the caller is
    // not told which rule failed.
    for (const json& refused :
         {json{{"pubkey", agent_key()}, {"owner", own}, {"confirmed", false}},
          json{{"pubkey", agent_key()}, {"owner", own}, {"confirmed", nullptr}},
          json{{"pubkey", agent_key()}, {"owner", own}},
          json{{"pubkey", agent_key()}, {"owner", upper_owner}, {"confirmed", true}},
          json{{"pubkey", own}, {"owner", own}, {"confirmed", true}},
          json{{"pubkey", agent_key().substr(1)}, {"owner", own}, {"confirmed", true}}}) {
        EXPECT_EQ(call("relay_agent_resolve", {{"community", relay->origin()}, {"target", refused}}).value,
                  owner_required)
            << refused;
    }
    // The target is valid here, so the community alone causes the refusal: first a wss scheme,
    // then a path after the origin's slash.
    for (const std::string& community : {relay_url(), relay->origin() + "path"}) {
        EXPECT_EQ(call("relay_agent_resolve", {{"community", community}, {"target", target}}).value,
                  https_only);
    }
}

// The signed text carries the log id, the agent key, the relay URL and the nonce, so a proof made
// for one relay or nonce does not fit another.
TEST_F(AgentCommandTest, LogProofIsBoundToTheRelayAndNonce) {
    const std::string nonce = "0f0e0d0c-0b0a-4988-8776-655443322110";
    // The id is the agent key, a hyphen and the SHA-256 of the relay URL in hex, so it changes
    // with either of them.
    const std::string log_id = agent_key() + "-" + sha256_hex(relay_url());
    const json target = {
        {"id", log_id}, {"pubkey", agent_key()}, {"relayUrl", relay_url()}, {"nonce", nonce}};
    // A community written with its trailing "/" is the same relay.
    const RecordedAnswer answer =
        call("relay_agent_log_proof", {{"community", relay->origin()}, {"target", target}});
    ASSERT_EQ(answer.kind, AnswerKind::Success) << answer.value;
    const auto expected = node_answers({proof_order("zuvo-app:harness-log:v1:" + log_id + ":" + agent_key() +
                                                    ":" + relay_url() + ":" + nonce)});
    EXPECT_EQ(answer.value, expected.at(0));
    EXPECT_EQ(call("relay_agent_log_proof", {{"community", relay->origin()}, {"target", target}}).value,
              answer.value);

    // Copies the valid target and changes one key, so that each refusal below can be traced to
    // that change.
    const auto with = [&](const std::string& key, json value) {
        json changed = target;
        changed[key] = std::move(value);
        return changed;
    };
    std::string upper_nonce = nonce;
    std::ranges::transform(upper_nonce, upper_nonce.begin(), ::toupper);
    const std::string own = IdentityFixture::public_key_of(own_byte);
    // The relay URL has to match letter for letter: a trailing slash, another scheme and an
    // upper-case scheme all fail. The nonce without hyphens still has 36 characters, so its form
    // fails and not its length. The target for the user's own key has a matching id, which leaves
    // the choice of key as the reason.
    for (const json& refused :
         {with("relayUrl", relay_url() + "/"),
          with("relayUrl", "https://127.0.0.1:" + std::to_string(relay->port())),
          with("relayUrl", "WSS://127.0.0.1:" + std::to_string(relay->port())), with("nonce", upper_nonce),
          with("nonce", "0f0e0d0c0b0a498887766554433221100000"), with("id", log_id + "0"),
          json{{"id", own + "-" + sha256_hex(relay_url())},
               {"pubkey", own},
               {"relayUrl", relay_url()},
               {"nonce", nonce}},
          with("relayUrl", "wss://127.0.0.1:1")}) {
        EXPECT_EQ(call("relay_agent_log_proof", {{"community", relay->origin()}, {"target", refused}}).value,
                  log_unavailable)
            << refused;
    }
    // A bad community is reported with its own text, not as an unavailable log.
    EXPECT_EQ(call("relay_agent_log_proof", {{"community", relay_url()}, {"target", target}}).value,
              https_only);
}

TEST_F(AgentCommandTest, ExtraTargetKeysAreRefusedBeforeAnyIdentityWork) {
    // The dispatcher's argument error, not an identity text nor a proof.
    const std::string own = IdentityFixture::public_key_of(own_byte);
    const json resolve_target = {{"pubkey", agent_key()}, {"owner", own}, {"confirmed", true}, {"extra", 1}};
    // The id "x" and the nonce "n" are malformed as well, so getting the argument error shows that
    // the shape of the target is judged before its contents.
    const json log_target = {
        {"id", "x"}, {"pubkey", agent_key()}, {"relayUrl", relay_url()}, {"nonce", "n"}, {"extra", 1}};
    const std::string resolve =
        call("relay_agent_resolve", {{"community", relay->origin()}, {"target", resolve_target}}).value;
    const std::string proof =
        call("relay_agent_log_proof", {{"community", relay->origin()}, {"target", log_target}}).value;
    // Only the start is compared; the detail after the colon is left open.
    EXPECT_TRUE(resolve.starts_with("invalid args `target` for command `relay_agent_resolve`: ")) << resolve;
    EXPECT_TRUE(proof.starts_with("invalid args `target` for command `relay_agent_log_proof`: ")) << proof;
}

// An empty page from the relay is a success with no entries, and it is not marked partial.
TEST_F(AgentCommandTest, MemoryReadAnswersThePageOfTheRelay) {
    relay->set_default_reply(zuvo::testing::ScriptedReply::with_body(200, "[]"));
    const json read = {{"community", relay->origin()}, {"agent", agent_key()}, {"slug", nullptr}};
    const RecordedAnswer answer = call("relay_agent_memories_read", read);
    ASSERT_EQ(answer.kind, AnswerKind::Success) << answer.value;
    EXPECT_EQ(answer.value, (json{{"entries", json::array()}, {"partial", false}}));
    // The request body is a JSON array of filters. With a null slug the first filter may hold no
    // "#d" key, since that would narrow the read to one slug.
    const json filter = json::parse(relay->requests().back().body)[0];
    EXPECT_FALSE(filter.contains("#d"));

    json slug_read = read;
    // Slugs are compared by case: "core" is a valid one, "Core" is not.
    slug_read["slug"] = "Core";
    EXPECT_EQ(call("relay_agent_memories_read", slug_read).value, "Invalid memory target");
    json bad_origin = read;
    bad_origin["community"] = relay_url();
    EXPECT_EQ(call("relay_agent_memories_read", bad_origin).value, https_only);
}

// Both events come from the same order and differ only in kind, so kind alone explains why one
// opens and the other is refused.
TEST_F(AgentCommandTest, ObserverCommandOpensLiveFramesOnly) {
    const std::string own = IdentityFixture::public_key_of(own_byte);
    // The date lies 10 seconds before the fixed clock, well inside the 300 seconds allowed for
    // live frames.
    const auto order = [&](std::uint16_t kind) {
        return json{{"make", "event"},
                    {"secret", agent_secret_hex},
                    {"peer", own},
                    {"kind", kind},
                    {"created_at", frame_time - 10},
                    {"tags", json::array({{"p", own}, {"agent", agent_key()}, {"frame", "telemetry"}})},
                    {"plaintext", "[1,2]"}};
    };
    const auto events = node_answers({order(24200), order(44200)});
    const json frame = json::parse(events.at(0));
    const RecordedAnswer opened =
        call("relay_agent_observer", {{"community", relay->origin()}, {"event", frame}});
    ASSERT_EQ(opened.kind, AnswerKind::Success) << opened.value;
    // The plaintext comes back as the string "[1,2]", not as a parsed array.
    EXPECT_EQ(opened.value, (json{{"agent", agent_key()},
                                  {"createdAt", frame_time - 10},
                                  {"id", frame["id"]},
                                  {"plaintext", "[1,2]"}}));
    // The command also reads an event as an array of its seven values. The order matters here, as
    // no names tell the values apart.
    const json positional = json::array({frame["id"], frame["pubkey"], frame["sig"], frame["created_at"],
                                         frame["kind"], frame["tags"], frame["content"]});
    EXPECT_EQ(call("relay_agent_observer", {{"community", relay->origin()}, {"event", positional}}).value,
              opened.value);
    // decode_agent_observer_event by itself admits kind 44200, so this refusal is the command's
    // own, narrower rule.
    EXPECT_EQ(
        call("relay_agent_observer", {{"community", relay->origin()}, {"event", json::parse(events.at(1))}})
            .value,
        "Invalid observer envelope");
}

}  // namespace
}  // namespace zuvo::app::relay::agent::agent_command_cases
