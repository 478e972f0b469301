/*
 * Carries browser requests from the command table to the sessions and brings the results back. A
 * command coroutine reads its arguments first, so a bad one fails before the main thread is
 * involved. It then wraps the decoded values in an operation and awaits on_browser_main_thread,
 * which queues the operation with a shared reply slot and returns what was left there. The
 * operations return std::expected values with text errors, so failures of decoding, of the state
 * lookup and of the sessions leave a command in the same form.
 */
#include "app/browser/browser_commands.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "app/browser/browser_sessions.hpp"
#include "core/expected_macros.hpp"
#include "core/json/written_json.hpp"
#include "platform/shell/main_thread_work.hpp"

namespace zuvo::app::browser {
namespace {

using dispatch::CommandInvocation;
using dispatch::CommandResult;

// Each operation has to return a std::expected with a std::string error, because
// on_browser_main_thread puts its own text failures into the same type.
template <typename Operation>
using BrowserReply = std::invoke_result_t<Operation&, BrowserSessions&, platform::shell::WindowShell&>;

// The work item of one command: it runs the operation and keeps its reply. Made outside the
// coroutine, whose frame would otherwise hold the closure's captures.
template <typename Operation>
std::function<void()> browser_work_item(std::shared_ptr<std::optional<BrowserReply<Operation>>> reply,
                                        std::shared_ptr<BrowserSessions> sessions,
                                        platform::shell::WindowShell* shell, Operation operation) {
    // The closure shares ownership of the sessions and the slot, so both live until the work item
    // is destroyed. The shell is a plain pointer and has to outlive the queued item. std::function
    // needs a copyable closure, so an operation cannot capture a move-only value.
    return [reply = std::move(reply), sessions = std::move(sessions), shell,
            operation = std::move(operation)]() mutable { *reply = operation(*sessions, *shell); };
}

// Runs `operation` on the main thread with the sessions and the shell, and waits for its one
// reply; a work item the loop dropped unrun leaves none.
template <typename Operation>
boost::asio::awaitable<BrowserReply<Operation>> on_browser_main_thread(const CommandInvocation& invocation,
                                                                       Operation operation) {
    auto sessions = invocation.state<BrowserSessions>("browser");
    if (!sessions) {
        co_return std::unexpected(std::move(sessions.error()));
    }
    auto reply = std::make_shared<std::optional<BrowserReply<Operation>>>();
    co_await platform::shell::run_on_main_thread(
        invocation.shell(),
        browser_work_item(reply, std::move(*sessions), &invocation.shell(), std::move(operation)));
    // An empty slot means the operation did not run. A failure of the operation itself is a filled
    // slot that holds an error, and it is returned below.
    if (!*reply) {
        co_return std::unexpected(std::string(browser_stopped_text));
    }
    co_return std::move(**reply);
}

// Answers null for a success that carries no value.
CommandResult null_or_failure(const std::expected<void, std::string>& done) {
    if (!done) {
        return std::unexpected(done.error());
    }
    return nullptr;
}

// The main-thread operations, made outside the coroutines that await them, so that no
// closure with captures is built inside a coroutine frame.
auto attach_operation(std::uint64_t generation, AttachRequest request) {
    return [generation, request = std::move(request)](BrowserSessions& browser,
                                                      platform::shell::WindowShell& shell) {
        return browser.open_session(generation, shell, request);
    };
}

// Detaching an unknown id succeeds too, since remove returns nothing: a second detach of the same
// id also answers null. The return type is spelled out because it cannot be deduced from an empty
// brace list.
auto detach_operation(std::string id) {
    return [id = std::move(id)](BrowserSessions& browser,
                                platform::shell::WindowShell&) -> std::expected<void, std::string> {
        browser.remove(id);
        return {};
    };
}

auto navigate_operation(std::string id, std::string url) {
    return [id = std::move(id), url = std::move(url)](
               BrowserSessions& browser, platform::shell::WindowShell&) { return browser.navigate(id, url); };
}

auto action_operation(std::string id, records::BrowserAction action) {
    return [id = std::move(id), action](BrowserSessions& browser, platform::shell::WindowShell&) {
        return browser.act(id, action);
    };
}

auto status_operation(std::string id) {
    return [id = std::move(id)](BrowserSessions& browser, platform::shell::WindowShell&) {
        return browser.status(id);
    };
}

auto bounds_operation(std::string id, records::BrowserBounds bounds, bool visible) {
    return [id = std::move(id), bounds, visible](BrowserSessions& browser, platform::shell::WindowShell&) {
        return browser.set_bounds(id, bounds, visible);
    };
}

}  // namespace

boost::asio::awaitable<CommandResult> browser_attach(CommandInvocation invocation) {
    AttachRequest request;
    ZUVO_CO_ASSIGN_OR_RETURN(request.url, invocation.argument<std::string>("url"));
    ZUVO_CO_ASSIGN_OR_RETURN(request.bounds, records::read_browser_bounds(invocation.arguments()));
    ZUVO_CO_ASSIGN_OR_RETURN(request.storage, invocation.optional_argument<std::string>("storage"));
    // on_browser_main_thread looks the sessions up again; this lookup is for the generation. If it
    // reads 3 and a reload raises it to 4 before the work item runs, open_session compares 3 with
    // 4 and refuses.
    ZUVO_CO_ASSIGN_OR_RETURN(const auto sessions, invocation.state<BrowserSessions>("browser"));
    // Read before the hand-off: a main page that reloads meanwhile makes the attach stale.
    const std::uint64_t generation = sessions->generation();
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, co_await on_browser_main_thread(
                                          invocation, attach_operation(generation, std::move(request))));
    co_return nlohmann::json(std::move(id));
}

boost::asio::awaitable<CommandResult> browser_detach(CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("sessionId"));
    co_return null_or_failure(co_await on_browser_main_thread(invocation, detach_operation(std::move(id))));
}

boost::asio::awaitable<CommandResult> browser_navigate(CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("sessionId"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto url, invocation.argument<std::string>("url"));
    co_return null_or_failure(
        co_await on_browser_main_thread(invocation, navigate_operation(std::move(id), std::move(url))));
}

boost::asio::awaitable<CommandResult> browser_action(CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("sessionId"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto action, records::read_browser_action(invocation.arguments()));
    co_return null_or_failure(
        co_await on_browser_main_thread(invocation, action_operation(std::move(id), action)));
}

boost::asio::awaitable<CommandResult> browser_status(CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("sessionId"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto shown,
                             co_await on_browser_main_thread(invocation, status_operation(std::move(id))));
    // The status answers with the record's own encoding; the other commands here answer null or
    // the session id.
    co_return json::WrittenJson(records::encode_browser_status(shown));
}

boost::asio::awaitable<CommandResult> browser_set_bounds(CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("sessionId"));
    // The bounds are decoded even when visible is false, so a hide request with unreadable bounds
    // fails before the view is touched.
    ZUVO_CO_ASSIGN_OR_RETURN(const auto bounds, records::read_browser_bounds(invocation.arguments()));
    ZUVO_CO_ASSIGN_OR_RETURN(const bool visible, invocation.argument<bool>("visible"));
    co_return null_or_failure(
        co_await on_browser_main_thread(invocation, bounds_operation(std::move(id), bounds, visible)));
}

namespace {

using dispatch::DispatcherCommand;
constexpr dispatch::Execution on_runtime = dispatch::Execution::Asynchronous;

// Entries stay sorted by byte: browser_set_bounds comes before browser_status because 'e' sorts
// before 't'. A new command goes in its sorted place, not at the end.
constexpr std::array browser_table = std::to_array<DispatcherCommand>({
    {"browser_action", on_runtime, nullptr, &browser_action},
    {"browser_attach", on_runtime, nullptr, &browser_attach},
    {"browser_detach", on_runtime, nullptr, &browser_detach},
    {"browser_navigate", on_runtime, nullptr, &browser_navigate},
    {"browser_set_bounds", on_runtime, nullptr, &browser_set_bounds},
    {"browser_status", on_runtime, nullptr, &browser_status},
});

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run.
std::span<const DispatcherCommand> browser_commands() {
    return browser_table;
}

}  // namespace zuvo::app::browser
