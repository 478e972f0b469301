/*
 * Sets up one agent that can talk to a relay on the loopback address, for tests of the community
 * commands and of the transport below them. SetUp starts the relay, derives the agent's membership
 * from its port, stores the membership and the key, and then hands the host and the HTTP client to
 * the managed states. A test then either routes a command with call() or uses the client directly,
 * and looks at what the relay recorded. Clients made here share one clock, which moves only when
 * the test sets it.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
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
#include "core/crypto/keys.hpp"
#include "core/json/writer.hpp"
#include "core/text/hex.hpp"
#include "testing/agent_credentials.hpp"
#include "testing/app/dispatcher_fixture.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/owner_attestation.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::app_agents {

// A wall clock that stands still unless the test moves it; it starts at the real time, so
// authorisations are fresh for judges that look.
class StoppedWallClock final : public agent_controller::secret::WallClock {
public:
    [[nodiscard]] std::chrono::system_clock::time_point now() const override {
        // The lock lets a test move the time while another thread reads it.
        const std::lock_guard lock(m_mutex);
        return m_time;
    }
    void set(std::chrono::system_clock::time_point time) {
        const std::lock_guard lock(m_mutex);
        m_time = time;
    }
    // Whole seconds since the epoch, with the fraction cut off. It takes the lock through now(),
    // so it must not be called with m_mutex already held, as the mutex is not recursive.
    [[nodiscard]] std::uint64_t seconds() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count());
    }

private:
    mutable std::mutex m_mutex;
    std::chrono::system_clock::time_point m_time = std::chrono::system_clock::now();
};

// The agent commands that talk to the community, as the catalog lists them.
constexpr auto agent_relay_command_table = std::to_array<dispatch::DispatcherCommand>({
    {"app_agent_git_auth", dispatch::Execution::Asynchronous, nullptr, &app_agent_git_auth},
    {"app_agent_publish", dispatch::Execution::Asynchronous, nullptr, &app_agent_publish},
    {"app_agent_publish_profile", dispatch::Execution::Asynchronous, nullptr, &app_agent_publish_profile},
    {"app_agent_query", dispatch::Execution::Asynchronous, nullptr, &app_agent_query},
    {"app_agent_remember", dispatch::Execution::Asynchronous, nullptr, &app_agent_remember},
    {"app_agent_search_profiles", dispatch::Execution::Asynchronous, nullptr, &app_agent_search_profiles},
});

// What a relay that stores every event answers: its acceptance naming the event's id.
inline zuvo::testing::ScriptedReply accepting_reply(const zuvo::testing::RecordedRequest& request) {
    // With exceptions turned off, a body that is not JSON parses to a discarded value. That is not
    // an object, so it gets the plain "{}" answer, which has status 200 but accepts nothing.
    const auto event = nlohmann::json::parse(request.body, nullptr, false);
    if (!event.is_object() || !event.contains("id")) {
        return zuvo::testing::ScriptedReply::with_body(200, "{}");
    }
    // The id is echoed just as it was sent, without checking that it fits the event.
    const nlohmann::json answer = {{"accepted", true}, {"event_id", event["id"]}};
    return zuvo::testing::ScriptedReply::with_body(200, answer.dump());
}

// One hosted agent, a member of the loopback test relay, with its key in a credential store in
// memory, and the community commands over a dispatcher with an agent client of the test's own.
class AgentRelayTest : public zuvo::testing::DispatcherTest {
protected:
    // The order matters: the port is known only once the relay runs, the addresses need the port,
    // and the membership, the credential name and the client's certificate authority all depend on
    // the relay. If the relay does not start, the assertion ends the set-up before the null
    // pointer is used.
    void SetUp() override {
        auto started = zuvo::testing::TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        relay->set_responder(accepting_reply);
        // The same relay is written in two ways. The stored membership has the wss form, while
        // agent_payload() sends the https form, so commands are called with another spelling than
        // the one on file.
        community = "wss://127.0.0.1:" + std::to_string(relay->port());
        https_origin = "https://127.0.0.1:" + std::to_string(relay->port());

        membership.pubkey = agent_pubkey();
        membership.relay = community;
        membership.owner = owner_pubkey();
        // The owner's attestation for the agent's public key, kept as JSON text. The upload test
        // expects exactly this text in a request header, so it is stored as one string and not as
        // an object.
        membership.auth = zuvo::json::dump(
            nlohmann::json(zuvo::testing::owner_attestation_parts(owner_secret(), agent_pubkey())));
        membership.type = "assistant";
        membership.name = "Ada";
        write_memberships({membership});
        // The credential name is built from the same public key and the same wss address as the
        // membership. If one of them changed here alone, the key would be stored under a name that
        // does not belong to the membership.
        credentials->seed(
            agent_controller::secret::agent_credential_services(context::application_identifier).current,
            "agent:" + agent_controller::config::membership_credential_id(agent_pubkey(), community),
            text::hex_encode(agent_secret().bytes()));

        // Two of the arguments are given as errors, so code that came to depend on them would meet
        // the text "not used" instead of a working value.
        host = std::make_shared<AppAgentHost>(
            storage_file, std::unexpected(std::string("not used")),
            std::make_shared<agent_controller::secret::AgentSecretStore>(credentials,
                                                                         context::application_identifier),
            std::make_shared<AgentHostingRecord>(std::unexpected(std::string("not used")), false));
        m_states->manage(host);
        // The member keeps its own share of the client, so a test can use the object that the
        // commands get from the managed states.
        client = make_client(limits);
        m_states->manage(client);
    }

    // A client that trusts the test relay and counts how often it was made.
    std::shared_ptr<AgentHttpClient> make_client(AgentRequestLimits request_limits) {
        platform::net::HttpClientOptions options = agent_http_client_options();
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        // The factory runs when the client asks for a connection object, so the counter tells how
        // often that happened and not how often make_client() was called. It holds a pointer to
        // the fixture and must not run after the fixture is gone; the options are copied into it.
        return std::make_shared<AgentHttpClient>(
            [this, options] {
                // Atomic because the factory may run on another thread than the one that reads the
                // count.
                ++clients_made;
                return platform::net::HttpClient::create(options);
            },
            request_limits, clock);
    }

    void write_memberships(const std::vector<agent_controller::records::AppAgent>& agents) {
        // The temporary folder starts without "agents", so the parent has to exist before the list
        // is written.
        std::filesystem::create_directories(storage_file.parent_path());
        const auto written = agent_controller::records::write_app_agents(storage_file, agents, false);
        ASSERT_TRUE(written) << written.error();
    }

    // {"ok": answer} or {"err": text}.
    nlohmann::json call(const std::string& command, nlohmann::json payload) {
        // The dispatcher is a local that lives until the answers have been collected. It is built
        // anew for each call, while the managed states, and with them the client, carry over from
        // one call to the next.
        auto commands = dispatcher(agent_relay_command_table);
        auto page = std::make_shared<zuvo::testing::RecordingPage>();
        auto invocation = zuvo::testing::make_call(command, std::move(payload), page);
        EXPECT_TRUE(commands.route_invoke(invocation)) << command;
        const auto answers = answers_of(*page);
        // Two answers count as a failure just like none, so a command that answers twice does not
        // pass unnoticed.
        if (answers.size() != 1) {
            return "no answer";
        }
        const bool ok = answers[0].kind == platform::shell::AnswerKind::Success;
        return nlohmann::json{{ok ? "ok" : "err", answers[0].value}};
    }

    nlohmann::json agent_payload(nlohmann::json more = nlohmann::json::object()) const {
        // Set after the caller's fields, so these two win over a pubkey or relay in the argument.
        more["pubkey"] = agent_pubkey();
        more["relay"] = https_origin;
        return more;
    }

public:
    // The bytes must be the same at each call, because the public key, the stored credential and
    // the attestation are derived from separate calls. The last byte is 7 here and 9 for the
    // owner, which keeps the two identities apart.
    static SecretBytes agent_secret() {
        SecretBytes secret(32);
        secret.data()[31] = 7;
        return secret;
    }
    static std::string agent_pubkey() { return crypto::public_key_hex(agent_secret().bytes()).value(); }
    static SecretBytes owner_secret() {
        SecretBytes secret(32);
        secret.data()[31] = 9;
        return secret;
    }
    static std::string owner_pubkey() { return crypto::public_key_hex(owner_secret().bytes()).value(); }

protected:
    std::unique_ptr<zuvo::testing::TestRelay> relay;
    std::string community;
    std::string https_origin;
    zuvo::testing::TemporaryFolder folder;
    // Built from the folder, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    std::filesystem::path storage_file = folder / "agents" / "identities.json";
    std::shared_ptr<zuvo::testing::AgentCredentials> credentials =
        std::make_shared<zuvo::testing::AgentCredentials>();
    agent_controller::records::AppAgent membership;
    std::shared_ptr<AppAgentHost> host;
    // Shared with the clients from make_client(), so moving it changes the time they see.
    std::shared_ptr<StoppedWallClock> clock = std::make_shared<StoppedWallClock>();
    // Short enough that a relay that stalls is given up on quickly.
    AgentRequestLimits limits{std::chrono::seconds(3), std::chrono::seconds(3), std::chrono::seconds(3)};
    std::atomic<int> clients_made{0};
    std::shared_ptr<AgentHttpClient> client;
};

}  // namespace zuvo::app::app_agents
