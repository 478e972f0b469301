#include "app/app_agents/agent_publication_trip.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "agent-controller/app_agent/agent_events.hpp"
#include "app/app_agents/agent_relay_transport.hpp"
#include "app/app_agents/tests/agent_relay_fixture.hpp"

namespace zuvo::app::app_agents {
namespace {

using namespace std::chrono_literals;
using zuvo::testing::ScriptedReply;

// The publication's answer as plain text: a future holds only a value that can be made empty.
boost::asio::awaitable<std::expected<std::string, std::string>> written_text(
    boost::asio::awaitable<std::expected<json::WrittenJson, std::string>> publishing) {
    auto published = co_await std::move(publishing);
    if (!published) {
        co_return std::unexpected(std::move(published.error()));
    }
    co_return std::move(published->text);
}

// A publication whose awaiting side is cancelled: before the worker starts the post (the event's
// builder holds the worker until the cancellation is in) and while the relay holds its answer.
class CancelledPublication : public AgentRelayTest {
protected:
    using Published = std::expected<std::string, std::string>;

    // Starts a publication whose builder waits for `built` before it signs.
    std::future<Published> publish(std::shared_future<void> built) {
        auto build = [built](const LoadedAgent& agent,
                             const agent_controller::secret::AgentSources& sources) {
            built.wait();
            return agent_controller::app_agent::sign_agent_event(agent.membership, *agent.key, 9, "hello",
                                                                 {{"h", "general"}}, sources.clock);
        };
        auto work =
            sign_and_publish_agent_event(m_runtime.blocking_pool().get_executor(), client,
                                         AgentLookup(*host, agent_pubkey(), https_origin), std::move(build));
        return boost::asio::co_spawn(
            m_runtime.executor(), written_text(std::move(work)),
            boost::asio::bind_cancellation_slot(m_cancel.slot(), boost::asio::use_future));
    }

    // The slot is the runtime thread's own, so the signal is emitted there.
    void cancel() {
        std::promise<void> emitted;
        boost::asio::post(m_runtime.executor(), [&] {
            m_cancel.emit(boost::asio::cancellation_type::terminal);
            emitted.set_value();
        });
        emitted.get_future().wait();
    }

    boost::asio::cancellation_signal m_cancel;
};

const std::string unconfirmed(agent_event_unconfirmed_text);

TEST_F(CancelledPublication, NothingIsSentOnceCancelledBeforeTheStart) {
    std::promise<void> built;
    auto published = publish(built.get_future().share());
    cancel();
    built.set_value();
    EXPECT_EQ(published.get(), std::unexpected(unconfirmed));
    EXPECT_TRUE(relay->requests().empty());
}

TEST_F(CancelledPublication, AHeldAnswerIsGivenUpAtOnce) {
    relay->set_responder(nullptr);
    relay->enqueue(ScriptedReply::hold_midway(R"({"accepted":true,"event_id":"x"})", 4));
    std::promise<void> built;
    built.set_value();
    const auto started = std::chrono::steady_clock::now();
    auto published = publish(built.get_future().share());
    while (relay->requests().empty()) {
        std::this_thread::sleep_for(5ms);
    }
    cancel();
    EXPECT_EQ(published.get(), std::unexpected(unconfirmed));
    // Well before the request's own limit of 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    relay->release_held_replies();
}

}  // namespace
}  // namespace zuvo::app::app_agents
