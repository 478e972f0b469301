// Warm app_agent_publish calls to the loopback test relay, through the dispatcher as the
// interface makes them (membership lookup, cached key, signing, the agent's authorisation and
// the POST over the agent client's kept connection), beside the bare libraries doing the same
// work: libsecp256k1 signing the event and its authorisation, libcurl posting them over one
// reused connection. The relay parses every body and answers its acceptance for both. Their
// ratio is what the command costs over the libraries alone. BareCurlPost posts the bytes of one
// warm call again and again, for what the post alone costs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "agent-controller/secret/agent_secret_store.hpp"
#include "app/app_agents/agent_http_client.hpp"
#include "app/app_agents/app_agent_commands.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "app/context/application_context.hpp"
#include "app/dispatch/command_dispatcher.hpp"
#include "app/dispatch/managed_states.hpp"
#include "bench/bare_nostr_signer.hpp"
#include "bench/paired_timing.hpp"
#include "core/crypto/keys.hpp"
#include "core/json/writer.hpp"
#include "core/text/hex.hpp"
#include "platform/net/http_client.hpp"
#include "platform/runtime.hpp"
#include "testing/agent_credentials.hpp"
#include "testing/bare_curl_poster.hpp"
#include "testing/owner_attestation.hpp"
#include "testing/recording_shell.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::bench::agent_publish_bench {

namespace app_agents = zuvo::app::app_agents;
using nlohmann::json;

const json published_event = {
    {"kind", 9}, {"content", "benchmark message"}, {"tags", json::array({json::array({"h", "general"})})}};

constexpr auto commands = std::to_array<zuvo::app::dispatch::DispatcherCommand>({
    {"app_agent_publish", zuvo::app::dispatch::Execution::Asynchronous, nullptr,
     &app_agents::app_agent_publish},
});

zuvo::testing::ScriptedReply accept_event(const zuvo::testing::RecordedRequest& request) {
    const json event = json::parse(request.body, nullptr, false);
    const json answer = {{"accepted", true}, {"event_id", event.is_object() ? event.value("id", "") : ""}};
    return zuvo::testing::ScriptedReply::with_body(200, answer.dump());
}

// A page that tells whoever waits whether its one answer was a success. The answer's text is
// left unparsed, as the bare side leaves the relay's: parsing it is the page's work, not the
// command's, and it would be done on the runtime's thread, in the time measured.
class AwaitedPage final : public zuvo::platform::shell::PageConnection {
public:
    void answer(zuvo::platform::shell::CallbackId, std::optional<zuvo::platform::shell::CallbackId>,
                zuvo::platform::shell::AnswerKind kind, zuvo::json::WrittenJson) override {
        m_answer.set_value(kind == zuvo::platform::shell::AnswerKind::Success);
    }
    void send_channel_event(zuvo::platform::shell::ChannelId, zuvo::json::WrittenJson) override {}
    std::future<bool> answered() { return m_answer.get_future(); }

private:
    std::promise<bool> m_answer;
};

constexpr std::uint8_t agent_secret_last_byte = 7;

// One hosted agent, a member of the loopback relay, with its key in a credential store in memory.
struct HostedAgent {
    HostedAgent() {
        relay = std::move(*zuvo::testing::TestRelay::start());
        relay->set_responder(accept_event);
        zuvo::SecretBytes secret(32);
        secret.data()[31] = agent_secret_last_byte;
        zuvo::SecretBytes owner(32);
        owner.data()[31] = 9;
        agent.pubkey = *zuvo::crypto::public_key_hex(secret.bytes());
        agent.relay = "wss://127.0.0.1:" + std::to_string(relay->port());
        agent.owner = *zuvo::crypto::public_key_hex(owner.bytes());
        agent.auth = zuvo::json::dump(json(zuvo::testing::owner_attestation_parts(owner, agent.pubkey)));
        agent.type = "assistant";
        agent.name = "Ada";
        std::filesystem::create_directories(storage.parent_path());
        (void)zuvo::agent_controller::records::write_app_agents(storage, {agent}, false);
        const auto credentials = std::make_shared<zuvo::testing::AgentCredentials>();
        credentials->seed(
            zuvo::agent_controller::secret::agent_credential_services(
                zuvo::app::context::application_identifier)
                .current,
            "agent:" + zuvo::agent_controller::config::membership_credential_id(agent.pubkey, agent.relay),
            zuvo::text::hex_encode(secret.bytes()));
        states->manage(std::make_shared<app_agents::AppAgentHost>(
            storage, std::unexpected(std::string("unused")),
            std::make_shared<zuvo::agent_controller::secret::AgentSecretStore>(
                credentials, zuvo::app::context::application_identifier),
            std::make_shared<app_agents::AgentHostingRecord>(std::unexpected(std::string("unused")), false)));
        auto options = app_agents::agent_http_client_options();
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        states->manage(std::make_shared<app_agents::AgentHttpClient>(
            [options] { return zuvo::platform::net::HttpClient::create(options); }));
    }

    // One call of the command; whether it succeeded.
    bool publish() {
        auto page = std::make_shared<AwaitedPage>();
        auto answered = page->answered();
        json payload = {{"pubkey", agent.pubkey}, {"relay", agent.relay}, {"event", published_event}};
        auto call = zuvo::testing::make_call("app_agent_publish", std::move(payload), page);
        dispatcher.route_invoke(call);
        return answered.get();
    }

    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path storage = folder / "agents" / "identities.json";
    std::unique_ptr<zuvo::testing::TestRelay> relay;
    zuvo::agent_controller::records::AppAgent agent;
    std::shared_ptr<zuvo::app::dispatch::ManagedStates> states =
        std::make_shared<zuvo::app::dispatch::ManagedStates>();
    zuvo::testing::RecordingShell shell;
    zuvo::platform::Runtime runtime{{.asynchronous = 1, .blocking = 1}};
    zuvo::app::dispatch::CommandDispatcher dispatcher{
        commands, states, shell, {runtime.executor(), runtime.blocking_pool().get_executor()}, {}};
};

// What one warm call sent, to be sent again without the command.
struct SentRequest {
    std::vector<zuvo::platform::net::HttpHeader> headers;
    std::string body;
};

std::optional<SentRequest> warm_up(HostedAgent& hosted) {
    const auto sent_before = hosted.relay->requests().size();
    if (!hosted.publish()) {
        return std::nullopt;
    }
    const auto sent = hosted.relay->requests();
    if (sent.size() != sent_before + 1) {
        return std::nullopt;
    }
    const auto& request = sent.back();
    SentRequest again;
    for (const char* name : {"Content-Type", "Authorization", "x-auth-tag"}) {
        again.headers.push_back({name, request.header(name).value_or("")});
    }
    again.body = request.body;
    return again;
}

// A hosted agent after one warm call: its key cached, its connection open, and what the call sent.
struct WarmedAgent {
    HostedAgent hosted;
    std::optional<SentRequest> request = warm_up(hosted);

    // Whether the warm call went through; the benchmark is skipped when it did not.
    bool ready(benchmark::State& state) const {
        if (!request) {
            state.SkipWithError("publish failed");
        }
        return request.has_value();
    }
};

zuvo::testing::BareCurlPoster bare_poster(const WarmedAgent& warm) {
    std::vector<std::string> lines;
    for (const auto& header : warm.request->headers) {
        lines.push_back(header.name + ": " + header.value);
    }
    return zuvo::testing::BareCurlPoster(warm.hosted.relay->url("/events"),
                                         warm.hosted.relay->certificate_authority_pem(), lines,
                                         warm.request->body);
}

void AgentPublishCommand(benchmark::State& state) {
    // Warm: the key is cached and the connection open before the timing starts.
    WarmedAgent warm;
    if (!warm.ready(state)) {
        return;
    }
    HostedAgent& hosted = warm.hosted;
    for (auto _ : state) {
        if (!hosted.publish()) {
            state.SkipWithError("publish failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["connections"] = static_cast<double>(hosted.relay->connections_accepted());
}
BENCHMARK(AgentPublishCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The bytes one warm call sends, posted again and again by libcurl alone.
void BareCurlPost(benchmark::State& state) {
    WarmedAgent warm;
    if (!warm.ready(state)) {
        return;
    }
    auto poster = bare_poster(warm);
    for (auto _ : state) {
        if (poster.post() != 200) {
            state.SkipWithError("post failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["connections"] = static_cast<double>(warm.hosted.relay->connections_accepted());
}
BENCHMARK(BareCurlPost)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the command does, by the bare libraries: the event signed with the agent's key, its tags
// those of the interface, the owner's attestation and the "ms" tag; its authorisation signed over
// its bytes; both posted with the attestation header.
class BareAgentPublisher {
public:
    explicit BareAgentPublisher(const WarmedAgent& warm)
        : m_signer(agent_secret()),
          m_url(warm.hosted.relay->url("/events")),
          m_attestation_line("x-auth-tag: " + warm.hosted.agent.auth),
          m_tags(published_event["tags"]),
          m_poster(bare_poster(warm)) {
        m_tags.push_back(json::parse(warm.hosted.agent.auth));
    }

    bool publish() {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        json tags = m_tags;
        tags.push_back(
            {"ms",
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000)});
        const auto body = m_signer.signed_event(published_event["kind"], tags,
                                                published_event["content"].get<std::string>());
        if (!body) {
            return false;
        }
        const auto authorization = m_signer.authorization_line(m_url, *body);
        return authorization &&
               m_poster.post({"Content-Type: application/json", *authorization, m_attestation_line}, *body) ==
                   200;
    }

private:
    static std::array<std::uint8_t, 32> agent_secret() {
        std::array<std::uint8_t, 32> secret{};
        secret[31] = agent_secret_last_byte;
        return secret;
    }

    zuvo::bench::BareNostrSigner m_signer;
    std::string m_url;
    std::string m_attestation_line;
    json m_tags;
    zuvo::testing::BareCurlPoster m_poster;
};

// The bare sign-plus-post alone, for its instruction count beside the command's.
void BareAgentPublish(benchmark::State& state) {
    WarmedAgent warm;
    if (!warm.ready(state)) {
        return;
    }
    BareAgentPublisher bare(warm);
    for (auto _ : state) {
        if (!bare.publish()) {
            state.SkipWithError("post failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BareAgentPublish)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The command and the bare sign-plus-post in turns, against the same relay, for a ratio that holds
// on a busy machine.
void PairedAgentPublish(benchmark::State& state) {
    WarmedAgent warm;
    if (!warm.ready(state)) {
        return;
    }
    BareAgentPublisher bare(warm);
    zuvo::bench::run_paired(
        state, zuvo::bench::PairedClock::Wall, [&] { return warm.hosted.publish(); },
        [&] { return bare.publish(); });
}
BENCHMARK(PairedAgentPublish)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Discards the answer, as the bare poster keeps it without reading it.
class DiscardingSink final : public zuvo::platform::net::HttpResponseSink {
public:
    zuvo::platform::net::SinkDecision accept_head(const zuvo::platform::net::HttpResponseHead&) override {
        return zuvo::platform::net::SinkDecision::Continue;
    }
    zuvo::platform::net::SinkDecision accept_body(std::span<const char>) override {
        return zuvo::platform::net::SinkDecision::Continue;
    }
};

// The same bytes through the platform HTTP client alone, beside bare libcurl: what the client's
// transfer thread adds, without the command's lookup, signing and dispatch.
void PairedClientPost(benchmark::State& state) {
    WarmedAgent warm;
    if (!warm.ready(state)) {
        return;
    }
    HostedAgent& hosted = warm.hosted;
    const auto& request = warm.request;
    auto options = app_agents::agent_http_client_options();
    options.additional_certificate_authority_pem = hosted.relay->certificate_authority_pem();
    const auto client = zuvo::platform::net::HttpClient::create(options);
    if (!client) {
        state.SkipWithError("no client");
        return;
    }
    const auto post_through_client = [&] {
        zuvo::platform::net::HttpRequest sent{"POST", hosted.relay->url("/events"), request->headers,
                                              request->body};
        std::promise<bool> finished;
        auto completed = finished.get_future();
        (*client)->start(
            std::move(sent), std::make_shared<DiscardingSink>(),
            [&finished](zuvo::platform::net::HttpTransferResult result) {
                finished.set_value(result.outcome == zuvo::platform::net::HttpTransferOutcome::Completed);
            });
        return completed.get();
    };
    auto poster = bare_poster(warm);
    // Its connection is opened before the timing starts, as the poster's is on its first post.
    if (!post_through_client()) {
        state.SkipWithError("post failed");
        return;
    }
    zuvo::bench::run_paired(state, zuvo::bench::PairedClock::Wall, post_through_client,
                            [&] { return poster.post() == 200; });
}
BENCHMARK(PairedClientPost)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace zuvo::bench::agent_publish_bench
