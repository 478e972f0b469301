/*
 * Drives the dispatcher with small handlers and compares what reaches a recording page. Each
 * dispatcher test builds a table sorted by name, as the binary search needs, sends calls through
 * route_invoke and then checks the page's answers. The last test leaves the dispatcher out and
 * builds invocations directly from one raw call, to check headers, channels and the raw body.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "app/dispatch/blocking_work.hpp"
#include "app/dispatch/command_dispatcher.hpp"
#include "app/dispatch/command_gateway.hpp"
#include "testing/app/dispatcher_fixture.hpp"

namespace zuvo::app::dispatch {
namespace {

using nlohmann::json;
using platform::shell::AnswerKind;
using testing::make_call;
using testing::RecordingPage;
using testing::RecordingShell;

using testing::DispatcherTest;

// Any state type will do for the state lookups.
struct SomeState {};

// Keeps three outcomes apart: a value of the wrong type is a refusal, a missing or null one
// answers the word `absent`, and a string is echoed.
CommandResult reads_optional_text(CommandInvocation& invocation) {
    auto text = invocation.optional_argument<std::string>("text");
    if (!text) {
        return std::unexpected(text.error());
    }
    return *text ? json(**text) : json("absent");
}

// Asking for an unsigned 64-bit value makes the reader refuse null, -1 and 1.5, each with its own
// reason in the cases below.
CommandResult reads_required_handle(CommandInvocation& invocation) {
    auto handle = invocation.argument<std::uint64_t>("handle");
    if (!handle) {
        return std::unexpected(handle.error());
    }
    return *handle;
}

// The state is asked for first, so while none is managed the call fails there and the window is
// never examined. A test that is about the window has to manage a SomeState beforehand.
CommandResult reads_state_then_window(CommandInvocation& invocation) {
    auto state = invocation.state<SomeState>("state");
    if (!state) {
        return std::unexpected(state.error());
    }
    auto window = invocation.calling_window();
    if (!window) {
        return std::unexpected(window.error());
    }
    return window->label;
}

TEST_F(DispatcherTest, DecodesArgumentsAndAnswersTheirRefusals) {
    const std::array table{
        DispatcherCommand{"reads_optional_text", Execution::Synchronous, &reads_optional_text},
        DispatcherCommand{"reads_required_handle", Execution::Synchronous, &reads_required_handle},
        DispatcherCommand{"reads_state_then_window", Execution::Synchronous, &reads_state_then_window},
    };
    struct Case {
        std::string command;
        platform::shell::Payload payload;
        AnswerKind kind;
        json answer;
    };
    // The refusals of this command share this frame, so its cases spell out only the reason that
    // follows.
    const std::string handle_frame = "invalid args `handle` for command `reads_required_handle`: ";
    const std::vector<Case> cases = {
        {"reads_optional_text", json::object(), AnswerKind::Success, "absent"},
        {"reads_optional_text", json{{"text", nullptr}}, AnswerKind::Success, "absent"},
        {"reads_optional_text", json{{"text", "given"}}, AnswerKind::Success, "given"},
        {"reads_optional_text", json{{"text", 3}}, AnswerKind::Failure,
         "invalid args `text` for command `reads_optional_text`: invalid type: integer `3`, expected a "
         "string"},
        {"reads_required_handle", json{{"handle", 7}}, AnswerKind::Success, 7},
        {"reads_required_handle", json::object(), AnswerKind::Failure,
         handle_frame + "command reads_required_handle missing required key handle"},
        {"reads_required_handle", json{{"handle", nullptr}}, AnswerKind::Failure,
         handle_frame + "invalid type: null, expected u64"},
        {"reads_required_handle", json{{"handle", -1}}, AnswerKind::Failure,
         handle_frame + "invalid value: integer `-1`, expected u64"},
        {"reads_required_handle", json{{"handle", 1.5}}, AnswerKind::Failure,
         handle_frame + "invalid type: floating point `1.5`, expected u64"},
        {"reads_required_handle", platform::shell::RawBody{}, AnswerKind::Failure,
         handle_frame +
             "command reads_required_handle expected a value for key handle but the IPC call used a "
             "bytes payload"},
        {"reads_state_then_window", json::object(), AnswerKind::Failure,
         "state not managed for field `state` on command `reads_state_then_window`. You must call "
         "`.manage()` "
         "before using this command"},
    };
    auto commands = dispatcher(table);
    for (const Case& entry : cases) {
        auto page = std::make_shared<RecordingPage>();
        auto call = make_call(entry.command, json::object(), page);
        // The case's payload replaces the empty object, so that a case can also send a raw body.
        call.message.payload = entry.payload;
        // A refused argument still counts as handled: route_invoke answers true and the refusal
        // goes to the page.
        ASSERT_TRUE(commands.route_invoke(call));
        const auto answers = page->answers();
        ASSERT_EQ(answers.size(), 1u) << entry.command;
        EXPECT_EQ(answers[0].kind, entry.kind) << entry.command;
        EXPECT_EQ(answers[0].value, entry.answer) << entry.command;
    }
}

// The coroutine owns the invocation, so it stays alive while the synchronous handler reads it by
// reference.
boost::asio::awaitable<CommandResult> reads_window_later(CommandInvocation invocation) {
    co_return reads_state_then_window(invocation);
}

TEST_F(DispatcherTest, CallingWindowMustHoldOnlyItsOwnWebViewAndIsLookedUpOnTheMainThread) {
    m_states->manage(std::make_shared<SomeState>());
    // The fields are filled by position, so an asynchronous entry needs nullptr in the synchronous
    // slot before its own handler.
    const std::array table{
        DispatcherCommand{"reads_state_then_window", Execution::Synchronous, &reads_state_then_window},
        DispatcherCommand{"reads_window_later", Execution::Asynchronous, nullptr, &reads_window_later},
    };
    auto commands = dispatcher(table);
    // Window `main` now holds a second web view besides its own, so both commands must refuse it,
    // while `huddle` has no extra one and answers its label.
    m_shell.extra_webviews["main"] = {"browser-1"};
    for (const char* command : {"reads_state_then_window", "reads_window_later"}) {
        for (const auto& [webview, expected] :
             {std::pair{"main", json("current webview is not a WebviewWindow")},
              std::pair{"huddle", json("huddle")}}) {
            auto page = std::make_shared<RecordingPage>();
            auto call = make_call(command, json::object(), page, webview);
            ASSERT_TRUE(commands.route_invoke(call));
            EXPECT_EQ(answers_of(*page).at(0).value, expected) << command << " from " << webview;
        }
    }
    // The asynchronous command reads the window description that its invocation carries, so the
    // lookups recorded by the shell must all come from this thread.
    for (const std::thread::id thread : m_shell.lookup_threads()) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
}

// The coroutine's thread id is taken before the wait and compared inside the body, so `elsewhere`
// is true only if the body ran on a different thread.
boost::asio::awaitable<CommandResult> answers_from_blocking_pool(CommandInvocation invocation) {
    const auto caller = std::this_thread::get_id();
    auto elsewhere = [caller] { return std::this_thread::get_id() != caller; };
    auto result = co_await run_on_blocking_pool(invocation.runtime().blocking, std::move(elsewhere));
    if (!result) {
        co_return std::unexpected(result.error());
    }
    co_return json{{"elsewhere", *result}};
}

// The exception does not leave the pool as an exception: it comes back as an error text in the
// result, which is returned as the command's own failure.
boost::asio::awaitable<CommandResult> blocking_body_fails(CommandInvocation invocation) {
    auto result = co_await run_on_blocking_pool(invocation.runtime().blocking,
                                                []() -> json { throw std::runtime_error("disk on fire"); });
    co_return result;
}

// Two table entries share this handler and differ only in their failure form, so the same text is
// expected once as a plain string and once under `message`.
CommandResult fails_with_text(CommandInvocation&) {
    return std::unexpected(std::string("Could not sign out."));
}

// Stands for a handler that breaks the rule of returning its failures; the dispatcher must still
// answer the call.
CommandResult throws(CommandInvocation&) {
    throw std::logic_error("unexpected");
}

TEST_F(DispatcherTest, RunsCommandsAndAnswersTheirOutcomes) {
    const std::array table{
        DispatcherCommand{"answers_from_blocking_pool", Execution::Asynchronous, nullptr,
                          &answers_from_blocking_pool},
        DispatcherCommand{"blocking_body_fails", Execution::Asynchronous, nullptr, &blocking_body_fails},
        DispatcherCommand{"fails_as_object", Execution::Synchronous, &fails_with_text, nullptr,
                          FailureForm::MessageObject},
        DispatcherCommand{"fails_with_text", Execution::Synchronous, &fails_with_text},
        DispatcherCommand{"throws_instead", Execution::Synchronous, &throws},
    };
    struct Case {
        std::string command;
        AnswerKind kind;
        json answer;
    };
    // The prefix tells where an exception was caught: `blocking task failed: ` for a body on the
    // pool, `command failed: ` for one that escapes the handler itself. A failure that the handler
    // returns gets no prefix.
    const Case cases[] = {
        {"answers_from_blocking_pool", AnswerKind::Success, {{"elsewhere", true}}},
        {"blocking_body_fails", AnswerKind::Failure, "blocking task failed: disk on fire"},
        {"fails_as_object", AnswerKind::Failure, {{"message", "Could not sign out."}}},
        {"fails_with_text", AnswerKind::Failure, "Could not sign out."},
        {"throws_instead", AnswerKind::Failure, "command failed: unexpected"},
    };
    auto commands = dispatcher(table);
    for (const Case& entry : cases) {
        auto page = std::make_shared<RecordingPage>();
        auto call = make_call(entry.command, json::object(), page);
        ASSERT_TRUE(commands.route_invoke(call));
        // Some of these commands finish on the runtime and may answer after route_invoke has
        // returned, so the answers are collected through answers_of.
        const auto answers = answers_of(*page);
        ASSERT_EQ(answers.size(), 1u) << entry.command;
        EXPECT_EQ(answers[0].kind, entry.kind) << entry.command;
        EXPECT_EQ(answers[0].value, entry.answer) << entry.command;
    }
}

// Within a test this can end only by cancellation, which makes the wait throw inside the
// coroutine, so the last line is not reached.
boost::asio::awaitable<CommandResult> waits_an_hour(CommandInvocation) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(boost::asio::use_awaitable);
    co_return json("woke");
}

TEST_F(DispatcherTest, CancellingEndsRunningCommandsAtTheirWait) {
    const std::array table{
        DispatcherCommand{"waits_an_hour", Execution::Asynchronous, nullptr, &waits_an_hour},
    };
    auto commands = dispatcher(table);
    std::vector<std::shared_ptr<RecordingPage>> pages;
    // Two calls of the same command are in flight, so the cancellation has to reach each of them
    // and not just the latest.
    for (int index = 0; index < 2; ++index) {
        pages.push_back(std::make_shared<RecordingPage>());
        auto call = make_call("waits_an_hour", json::object(), pages.back());
        ASSERT_TRUE(commands.route_invoke(call));
    }
    // Gives both tasks time to reach their timer, so that the cancellation meets them in the wait
    // and not before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(pages[0]->answers().empty());
    commands.cancel_running_commands();
    for (const auto& page : pages) {
        const auto answers = answers_of(*page);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].kind, AnswerKind::Failure);
        // Only the prefix is compared, because the rest is the error text of the aborted wait,
        // which belongs to the library.
        EXPECT_TRUE(answers[0].value.get<std::string>().starts_with("command failed: ")) << answers[0].value;
    }
}

// A page that keeps which channel each event went to.
class HeaderChannelPage final : public platform::shell::PageConnection {
public:
    // Answers are dropped, since the test that uses this page looks only at channel events.
    void answer(platform::shell::CallbackId, std::optional<platform::shell::CallbackId>,
                platform::shell::AnswerKind, zuvo::json::WrittenJson) override {}
    void send_channel_event(platform::shell::ChannelId channel, zuvo::json::WrittenJson event) override {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(channel, zuvo::testing::page_value(event));
    }
    // Returns a copy made under the lock, so the caller holds nothing that a later event could
    // change.
    std::vector<std::pair<platform::shell::ChannelId, json>> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<platform::shell::ChannelId, json>> m_events;
};

TEST(RawInvocation, ReadsHeadersInAnyCaseAndNamesChannelsOnTheCallingPage) {
    auto page = std::make_shared<HeaderChannelPage>();
    platform::shell::IpcCall call{platform::shell::IpcMessage{}, page};
    call.message.command = "relay_upload";
    call.message.payload = platform::shell::RawBody{{std::byte{0}, std::byte{255}}};
    // The number in `+5` reads as channel 5. 4294967296 is 2^32, one more than 32 bits can hold,
    // and names no channel. The byte \x01 is not visible ASCII, so that header reads as absent.
    call.message.headers = {{"X-Zuvo-Progress", "__CHANNEL__:+5"},
                            {"x-zuvo-other", "__CHANNEL__:4294967296"},
                            {"x-zuvo-control", "a\x01"}};
    RecordingShell shell;
    // The call is copied in, not moved, because two more invocations are built from it below;
    // taking the body from one leaves the others whole.
    const CommandInvocation invocation("relay_upload", call, std::nullopt, std::make_shared<ManagedStates>(),
                                       shell, {});
    ASSERT_NE(invocation.raw_body(), nullptr);
    EXPECT_EQ(invocation.raw_body()->bytes, (std::vector{std::byte{0}, std::byte{255}}));
    EXPECT_EQ(invocation.header("x-zuvo-PROGRESS"), "__CHANNEL__:+5");
    EXPECT_EQ(invocation.header("x-zuvo-control"), std::nullopt);
    EXPECT_EQ(invocation.header("x-zuvo-missing"), std::nullopt);

    const auto progress = invocation.header_channel("x-zuvo-progress");
    ASSERT_TRUE(progress.has_value());
    // The event must arrive on the page that the call came from, under the number given in the
    // header.
    progress->send({{"sent", 1}});
    EXPECT_EQ(page->events(), (std::vector<std::pair<platform::shell::ChannelId, json>>{{5, {{"sent", 1}}}}));
    EXPECT_FALSE(invocation.header_channel("x-zuvo-other").has_value());
    // This one fails a step earlier than the one above: the header itself reads as absent, so no
    // number is parsed.
    EXPECT_FALSE(invocation.header_channel("x-zuvo-control").has_value());

    CommandInvocation taking("relay_upload", call, std::nullopt, std::make_shared<ManagedStates>(), shell,
                             {});
    // Noted before the take, because the invocation's own body is empty afterwards and no longer
    // points to these bytes.
    const std::byte* held = taking.raw_body()->bytes.data();
    auto taken = taking.take_raw_body();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->bytes.data(), held) << "the bytes are moved, not copied";
    // The dereference relies on raw_body() still finding a body after the take, although an empty
    // one.
    EXPECT_TRUE(taking.raw_body()->bytes.empty());

    // With a JSON payload in the same call, both raw accessors must report that there is no body,
    // rather than an empty one.
    call.message.payload = json::object();
    CommandInvocation json_call("relay_upload", call, std::nullopt, std::make_shared<ManagedStates>(), shell,
                                {});
    EXPECT_EQ(json_call.raw_body(), nullptr);
    EXPECT_FALSE(json_call.take_raw_body().has_value());
}

}  // namespace
}  // namespace zuvo::app::dispatch
