#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatch/command_table.hpp"
#include "app/identity/identity_host.hpp"
#include "app/relay/channels/channel_commands.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "testing/app/dispatcher_fixture.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// The channel and signing commands on a dispatcher, with a signed-in identity over an in-memory
// credential store and a relay client that trusts the loopback test relay's authority.
class ChannelCommandTest : public DispatcherTest {
protected:
    void SetUp() override {
        auto started = TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        identity.save_identity_text(IdentityFixture::nsec_of(own_key_byte));
        identity.rebuild_host();
        m_states->manage(std::make_shared<app::identity::IdentityHost>(*identity.host));
        m_states->manage(std::shared_ptr<app::relay::RelayHttpClient>(client_for(*relay)));
    }

    // Calls a command as the page would and waits for its one answer.
    RecordedAnswer call(const std::string& command, nlohmann::json payload) {
        auto commands = dispatcher(command_table());
        auto page = std::make_shared<RecordingPage>();
        auto invocation = make_call(command, std::move(payload), page);
        EXPECT_TRUE(commands.route_invoke(invocation));
        const auto answers = answers_of(*page);
        EXPECT_EQ(answers.size(), 1u) << command;
        return answers.empty() ? RecordedAnswer{} : answers.front();
    }

    // The commands `call` reaches; a fixture of other relay commands names its own.
    virtual std::span<const app::dispatch::DispatcherCommand> command_table() const { return table; }

    static std::string own_key() { return IdentityFixture::public_key_of(own_key_byte); }

    static constexpr std::uint8_t own_key_byte = 5;
    static constexpr std::array table = {
        app::dispatch::DispatcherCommand{"relay_channel_publish", app::dispatch::Execution::Asynchronous,
                                         nullptr, &app::relay::channels::relay_channel_publish},
        app::dispatch::DispatcherCommand{"relay_channel_sign", app::dispatch::Execution::Asynchronous,
                                         nullptr, &app::relay::channels::relay_channel_sign},
        app::dispatch::DispatcherCommand{"relay_direct_message", app::dispatch::Execution::Asynchronous,
                                         nullptr, &app::relay::channels::relay_direct_message},
        app::dispatch::DispatcherCommand{"relay_sign", app::dispatch::Execution::Asynchronous, nullptr,
                                         &app::relay::channels::relay_sign},
    };

    std::unique_ptr<TestRelay> relay;
    IdentityFixture identity;
};

}  // namespace zuvo::testing
