#pragma once

#include <gtest/gtest.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/google/google_accounts.hpp"
#include "app/google/google_commands.hpp"
#include "app/google/google_host.hpp"
#include "app/google/google_token_store.hpp"
#include "app/identity/secure_store.hpp"
#include "platform/credentials/memory_credential_backend.hpp"
#include "testing/app/dispatcher_fixture.hpp"
#include "testing/google/google_stand_in.hpp"
#include "testing/manual_clock.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::testing {

inline constexpr std::string_view google_test_client_id = "123456789012-test.apps.googleusercontent.com";
inline constexpr std::string_view google_test_client_secret = "test-secret";

// A Google host whose refresh tokens live in an in-memory credential store (locks in a
// temporary home), on a manual clock, with Google's endpoints as given (a loopback peer's).
struct GoogleFixture {
    // With configured false the host gets no client settings, but every other part is built the
    // same way. Calling this again replaces the host and keeps the backend, home folder and clock,
    // so stored tokens are still there for the new host, much as after a restart.
    void build_host(app::google::GoogleEndpoints endpoints, app::app_agents::AgentStateRoot state_root,
                    platform::net::HttpClientOptions http_options = app::google::google_http_client_options(),
                    bool configured = true) {
        app::google::GoogleHostParts parts{
            .client = configured ? app::google::google_client_settings(google_test_client_id,
                                                                       google_test_client_secret)
                                 : std::nullopt,
            .endpoints = std::move(endpoints),
            .http_options = std::move(http_options),
            .tokens = std::make_shared<app::google::KeyringGoogleTokenStore>(store()),
            .clock = clock,
        };
        auto built = app::google::new_google_host(std::move(parts), std::move(state_root));
        ASSERT_TRUE(built) << built.error();
        host = std::move(*built);
    }

    // Returns a new store object on every call, but all of them share one backend and one home
    // folder. That is how a token written by connect() reaches the host, which was given a
    // different store object.
    app::identity::SecureStore store() const { return app::identity::SecureStore(backend, home.path()); }

    std::shared_ptr<platform::MemoryCredentialBackend> backend =
        std::make_shared<platform::MemoryCredentialBackend>();
    TemporaryFolder home;
    // The host holds this same clock object, so tests control the host's time through it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<app::google::GoogleHost> host;
};

// A Google host whose requests go to a loopback stand-in of Google's hosts (the URLs stay
// Google's), with its account records in a temporary folder and the Google commands routed
// through a dispatcher.
class GoogleStandInTest : public DispatcherTest {
protected:
    // The agent is the default key for connect() and the owner is written into its account record.
    // They differ so that a mix-up of the two would show.
    static constexpr std::string_view agent =
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    static constexpr std::string_view owner =
        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

    void SetUp() override {
        auto started =
            GoogleStandIn::start(app::google::google_host_names(), std::string(google_test_client_id),
                                 std::string(google_test_client_secret));
        ASSERT_TRUE(started) << started.error();
        google = std::move(*started);
        build_host(with_client);
    }

    void build_host(bool configured) {
        auto options = app::google::google_http_client_options();
        options.additional_certificate_authority_pem = google->certificate_authority_pem();
        options.connect_to = google->connect_to();
        fixture.build_host(app::google::google_endpoints(), state.path(), std::move(options), configured);
        m_states->manage(fixture.host);
    }

    // A connected agent: its record and a refresh token that the stand-in knows.
    void connect(std::string_view pubkey = agent, std::string refresh = "refresh-1", bool broken = false) {
        google->add_refresh_token(refresh);
        const auto stored = app::google::KeyringGoogleTokenStore(fixture.store())
                                .store_refresh_token(pubkey, SecretBytes(std::string_view(refresh)));
        // A failed ASSERT returns from connect() alone, and the calling test carries on unless it
        // checks for fatal failures.
        ASSERT_TRUE(stored) << stored.error();
        const auto saved =
            app::google::google_save_account(*fixture.host, pubkey,
                                             app::records::GoogleAccount{.email = "ada@example.com",
                                                                         .owner = std::string(owner),
                                                                         .connected_at = 7,
                                                                         .broken = broken,
                                                                         .sealed = std::nullopt});
        ASSERT_TRUE(saved) << saved.error();
    }

    boost::asio::any_io_executor blocking() { return m_runtime.blocking_pool().get_executor(); }

    // Starts the coroutine on the runtime's executor and blocks the caller until it ends; an
    // exception from the work is rethrown by get(). Call it from the test's thread and not from
    // work on that executor: the runtime has one task thread, which would then wait for itself.
    template <typename T>
    T run(boost::asio::awaitable<T> work) {
        return boost::asio::co_spawn(m_runtime.executor(), std::move(work), boost::asio::use_future).get();
    }

    // The answer of one call of a Google command.
    RecordedAnswer call(const std::string& command, nlohmann::json payload) {
        using app::dispatch::Execution;
        // Static because the dispatcher is handed a span over the table, which does not keep the
        // elements alive.
        static constexpr auto table = std::to_array<app::dispatch::DispatcherCommand>({
            {"google_disconnect", Execution::Asynchronous, nullptr, &app::google::google_disconnect},
            {"google_request", Execution::Asynchronous, nullptr, &app::google::google_request},
            {"google_status", Execution::Asynchronous, nullptr, &app::google::google_status},
        });
        auto commands = dispatcher(table);
        auto page = std::make_shared<RecordingPage>();
        auto invoked = make_call(command, std::move(payload), page);
        EXPECT_TRUE(commands.route_invoke(invoked)) << command;
        const auto answers = answers_of(*page);
        EXPECT_EQ(answers.size(), 1u) << command;
        // EXPECT_EQ records a failure but does not stop the function, so an empty list still
        // arrives here after the wait runs out; front() on it would be undefined.
        return answers.empty() ? RecordedAnswer{} : answers.front();
    }

    // A fixture of a build without a Google client clears it in its constructor.
    bool with_client = true;
    std::unique_ptr<GoogleStandIn> google;
    TemporaryFolder state;
    GoogleFixture fixture;
};

}  // namespace zuvo::testing
