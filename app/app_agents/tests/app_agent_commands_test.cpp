/*
 * Tests the agent commands as a page calls them, and the helpers they rest on. Most command tests
 * give the hosts an error in place of the storage folder, so a command either stops at its own
 * argument check or answers with that error, and the controller must stay untouched. Another test
 * holds an agent's lock on a second thread to show that a deletion waits for it. The rest call the
 * helpers directly: running an operation on the pool, trying again while credentials are busy, and
 * choosing a picture to show.
 */
#include "app/app_agents/app_agent_commands.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <array>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/app_agents/agent_library.hpp"
#include "app/app_agents/agent_operation.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "app/identity/identity_host.hpp"
#include "app/startup/agent_storage.hpp"
#include "testing/app/dispatcher_fixture.hpp"
#include "testing/app/google_fixture.hpp"

namespace zuvo::app::app_agents {
namespace {

using dispatch::DispatcherCommand;
using dispatch::Execution;

// The kind has to match the handler in a row of the table below: an asynchronous command leaves
// the third place null and fills the fourth, a synchronous one fills the third and leaves out the
// fourth.
constexpr Execution run_later = Execution::Asynchronous;
constexpr Execution run_now = Execution::Synchronous;

// The agent commands as the catalog lists them, in byte order.
constexpr auto agent_command_table = std::to_array<DispatcherCommand>({
    {"app_agent_begin_delete", run_later, nullptr, &app_agent_begin_delete},
    {"app_agent_begin_leave", run_later, nullptr, &app_agent_begin_leave},
    {"app_agent_claim", run_later, nullptr, &app_agent_claim},
    {"app_agent_create", run_later, nullptr, &app_agent_create},
    {"app_agent_delete", run_later, nullptr, &app_agent_delete},
    {"app_agent_forget", run_later, nullptr, &app_agent_forget},
    {"app_agent_hold_removal", run_later, nullptr, &app_agent_hold_removal},
    {"app_agent_join", run_later, nullptr, &app_agent_join},
    {"app_agent_list", run_later, nullptr, &app_agent_list},
    {"app_agent_release", run_now, &app_agent_release},
    {"app_agent_release_removal", run_now, &app_agent_release_removal},
    {"app_agent_rename", run_later, nullptr, &app_agent_rename},
    {"app_agent_set_picture", run_later, nullptr, &app_agent_set_picture},
    {"app_agent_set_type", run_later, nullptr, &app_agent_set_type},
    {"app_agent_state_load", run_later, nullptr, &app_agent_state_load},
    {"app_agent_state_set", run_later, nullptr, &app_agent_state_set},
    {"relay_agent_library", run_later, nullptr, &relay_agent_library},
});

// The controller is never reached when start-up could not resolve the storage.
class UnreachedController final : public AgentControllerServices {
public:
    std::expected<void, std::string> refresh_app_agents(const std::filesystem::path&) override {
        // Records a failure without stopping, so the test still reports the remaining commands.
        ADD_FAILURE() << "refreshed";
        return {};
    }
    std::shared_ptr<AgentSecretStore> new_os_secret_store() override { return nullptr; }
};

class AgentCommandsWithoutStorage : public zuvo::testing::DispatcherTest {};

TEST_F(AgentCommandsWithoutStorage, EveryCommandAnswersWhyAndReachesNothing) {
    // One text serves as the error in each host, so an answer equal to it shows that the command
    // passed the storage error on unchanged.
    const std::string text(startup::local_agent_storage_unresolved_text);
    UnreachedController controller;
    std::ostringstream warnings;
    m_states->manage(std::make_shared<AppAgentHost>(upgrade_saved_agent_identities(
        std::unexpected(text), std::unexpected(text), false, controller, warnings)));
    m_states->manage(std::make_shared<startup::AgentStorage>(startup::AgentStorage{std::unexpected(text)}));
    // Declared before the dispatcher and therefore destroyed after it, because locals go in
    // reverse order.
    zuvo::testing::GoogleFixture google_fixture;
    google_fixture.build_host(google::google_endpoints(), std::unexpected(text));
    m_states->manage(google_fixture.host);
    m_states->manage(std::make_shared<identity::IdentityHost>(identity::make_identity_host()));
    auto commands = dispatcher(agent_command_table);

    const std::string agent(64, 'a');
    const std::string one = "wss://one.zuvo.test";
    struct Case {
        const char* command;
        nlohmann::json payload;
        nlohmann::json answer;
    };
    // Argument checks come before the storage: the short key "A" and the empty state key get their
    // own texts. The two release commands answer null, as they succeed without the storage. The
    // library command replaces the storage error with a text of its own.
    const Case cases[] = {
        {"app_agent_list", nlohmann::json::object(), text},
        {"app_agent_create",
         {{"destination", one}, {"owner", agent}, {"agentType", "assistant"}, {"name", "Ada"}},
         text},
        {"app_agent_join", {{"pubkey", agent}, {"from", one}, {"destination", "wss://two.zuvo.test"}}, text},
        {"app_agent_claim", {{"pubkey", agent}}, text},
        {"app_agent_claim", {{"pubkey", "A"}}, "Invalid agent"},
        {"app_agent_release", {{"pubkey", agent}}, nullptr},
        {"app_agent_release_removal", {{"pubkey", agent}, {"relay", one}}, nullptr},
        {"app_agent_begin_leave", {{"pubkey", agent}, {"relay", one}}, text},
        {"app_agent_begin_delete", {{"pubkey", agent}}, text},
        {"app_agent_hold_removal", {{"pubkey", agent}, {"relay", one}}, text},
        {"app_agent_delete", {{"pubkey", agent}, {"relay", one}}, text},
        {"app_agent_forget", {{"pubkey", agent}, {"relay", one}}, text},
        {"app_agent_set_type", {{"pubkey", agent}, {"agentType", "x"}}, text},
        {"app_agent_set_picture", {{"pubkey", agent}, {"relay", one}}, text},
        {"app_agent_rename", {{"pubkey", agent}, {"name", "Cy"}}, text},
        {"app_agent_state_set", {{"key", "k"}, {"value", "v"}}, text},
        {"app_agent_state_set", {{"key", ""}, {"value", "v"}}, "Invalid agent state key"},
        {"app_agent_state_load", nlohmann::json::object(), text},
        {"relay_agent_library", nlohmann::json::object(), "Current Zuvo library unavailable"},
    };
    for (const Case& entry : cases) {
        auto page = std::make_shared<zuvo::testing::RecordingPage>();
        auto call = zuvo::testing::make_call(entry.command, entry.payload, page);
        ASSERT_TRUE(commands.route_invoke(call)) << entry.command;
        const auto answers = answers_of(*page);
        ASSERT_EQ(answers.size(), 1u) << entry.command;
        // Compares only the value and not whether it was sent as a success or as an error.
        EXPECT_EQ(answers[0].value, entry.answer) << entry.command << entry.payload;
    }
    EXPECT_TRUE(warnings.str().empty());
}

TEST_F(AgentCommandsWithoutStorage, ADeleteWaitsForTheAgentsOperationLock) {
    const std::string text(startup::local_agent_storage_unresolved_text);
    UnreachedController controller;
    std::ostringstream warnings;
    const auto host = std::make_shared<AppAgentHost>(upgrade_saved_agent_identities(
        std::unexpected(text), std::unexpected(text), false, controller, warnings));
    m_states->manage(host);
    zuvo::testing::GoogleFixture google_fixture;
    google_fixture.build_host(google::google_endpoints(), std::unexpected(text));
    m_states->manage(google_fixture.host);
    auto commands = dispatcher(agent_command_table);
    const std::string agent(64, 'a');

    // Another operation of the agent holds its lock until the test lets it go.
    std::promise<void> release;
    // Tells the test that the lock is really taken, while the other promise tells the holder when
    // to let go.
    std::promise<void> held;
    // The lambda captures nothing and gets what it needs as parameters, because parameters passed
    // by value are kept in the coroutine's frame while captures would stay in the closure. The
    // promise comes by reference and outlives the coroutine, as the thread is joined first.
    auto holding = [](std::shared_ptr<OperationLock> lock, std::promise<void>& taken,
                      std::shared_future<void> until) -> boost::asio::awaitable<void> {
        // The guard keeps the lock until the coroutine ends, so the wait below happens with the
        // lock held.
        const OperationLockGuard guard = co_await lock->acquire();
        taken.set_value();
        // Blocks the whole thread instead of suspending. That is why the holder has a thread and
        // an io_context of its own and does not use the runtime on which the command runs.
        until.wait();
    };
    std::thread holder([&] {
        boost::asio::io_context context;
        boost::asio::co_spawn(context,
                              holding(agent_operation_lock(*host, agent), held, release.get_future().share()),
                              boost::asio::detached);
        context.run();
    });
    // Without this wait the deletion could get the lock first and answer at once.
    held.get_future().wait();

    auto page = std::make_shared<zuvo::testing::RecordingPage>();
    auto call = zuvo::testing::make_call("app_agent_delete",
                                         {{"pubkey", agent}, {"relay", "wss://one.zuvo.test"}}, page);
    ASSERT_TRUE(commands.route_invoke(call));
    // Gives a deletion that ignored the lock time to answer, which the next line would then
    // notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(page->answers().empty());
    release.set_value();
    holder.join();
    const auto answers = answers_of(*page);
    ASSERT_EQ(answers.size(), 1u);
    // The storage error shows that the deletion went on to its work after the lock was let go, and
    // did not give up while waiting.
    EXPECT_EQ(answers[0].value, text);
}

TEST_F(AgentCommandsWithoutStorage, AnOperationThatNeverEndsNormallyAnswersOneText) {
    // The return type has to be written out, since a lambda that only throws would be deduced to
    // return void.
    auto throwing = []() -> std::expected<int, std::string> { throw std::runtime_error("lost"); };
    auto answering = []() -> std::expected<int, std::string> { return std::unexpected("its own text"); };
    auto failed = boost::asio::co_spawn(
        m_runtime.executor(), run_agent_operation(m_runtime.blocking_pool().get_executor(), throwing),
        boost::asio::use_future);
    // The text of the exception, "lost", does not reach the caller. An exception that escaped the
    // operation would be thrown again by get() and fail the test here.
    EXPECT_EQ(failed.get().error(), "Native credential operation failed");
    auto answered = boost::asio::co_spawn(
        m_runtime.executor(), run_agent_operation(m_runtime.blocking_pool().get_executor(), answering),
        boost::asio::use_future);
    // An operation that returns an error keeps its own words, so the general text stands only for
    // exceptions.
    EXPECT_EQ(answered.get().error(), "its own text");
}

TEST(BusyCredentials, AreTriedAgainUpToFiftyTimesAndOtherFailuresAtOnce) {
    const std::string busy(agent_controller::secret::credentials_busy_text);
    struct Case {
        int busy_answers;
        std::string other;
        int calls;
        std::expected<int, std::string> result;
    };
    // The limit counts calls in all, not repeats after the first. With 3 busy answers the fourth
    // call returns 7, with 49 the fiftieth still does, and with 50 the helper stops after fifty
    // calls and answers the busy text. In the last row the third call fails for another reason, so
    // no fourth is made.
    const Case cases[] = {
        {0, "", 1, 7},
        {3, "", 4, 7},
        {49, "", 50, 7},
        {50, "", 50, std::unexpected(busy)},
        {2, "Agent key unavailable", 3, std::unexpected("Agent key unavailable")},
    };
    for (const Case& entry : cases) {
        int calls = 0;
        const auto result = retry_while_credentials_busy(
            [&]() -> std::expected<int, std::string> {
                // Counts first and compares then, so exactly busy_answers calls are answered as
                // busy. The pause between tries is zero to keep fifty of them quick.
                if (++calls <= entry.busy_answers) {
                    return std::unexpected(busy);
                }
                if (!entry.other.empty()) {
                    return std::unexpected(entry.other);
                }
                return 7;
            },
            std::chrono::milliseconds(0));
        EXPECT_EQ(calls, entry.calls) << entry.busy_answers;
        EXPECT_EQ(result, entry.result) << entry.busy_answers;
    }
}

TEST(LibraryAvatar, ShowsOnlyPicturesThePageCanUseAsTheyAre) {
    const std::string png = "data:image/png;base64,iVBORw0KGgo=";
    const std::string prefix = "data:image/webp;base64,";
    // The limit includes the prefix, so the payload fills just what is left. One more character is
    // refused below.
    const std::string largest = prefix + std::string(longest_data_url_avatar - prefix.size(), 'A');
    // Spaces and line ends around the picture are cut off. An SVG image, an empty payload and a
    // '=' in the middle of the data are refused. A web address has to be https without a user
    // name, and it comes back normalised: the host in lower case and the space as %20. The long
    // address has 20 + 2048 = 2068 characters and is refused.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {png, png},
        {"  " + png + "\n", png},
        {"data:image/gif;base64,R0lG", "data:image/gif;base64,R0lG"},
        {"data:image/svg+xml;base64,PHN2Zz4=", std::nullopt},
        {"data:image/png;base64,", std::nullopt},
        {"data:image/png;base64,iVBO=Rw0", std::nullopt},
        {largest, largest},
        {largest + "A", std::nullopt},
        {"https://IMG.example/a b", "https://img.example/a%20b"},
        {"http://img.example/a", std::nullopt},
        {"https://user@img.example/a", std::nullopt},
        {"https://img.example/" + std::string(2048, 'a'), std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& [picture, avatar] : cases) {
        EXPECT_EQ(library_avatar(picture), avatar) << picture.substr(0, 60);
    }
}

}  // namespace
}  // namespace zuvo::app::app_agents
