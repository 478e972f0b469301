/*
 * Carries the sign-out command from its arguments to a restart or a forced quit. `sign_out` turns
 * down bad arguments and forbidden choices first, then stages the sign-out on the blocking pool.
 * The staged result picks the ending: a null answer followed by a restart, a refusal text while
 * the application goes on, or a quit during which the command stays unanswered. The quit's dialog
 * runs in a task posted to the main thread, not in the coroutine.
 */
#include "app/startup/sign_out_command.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <utility>

#include "app/context/application_context.hpp"
#include "app/dispatch/blocking_work.hpp"
#include "app/identity/identity_host.hpp"
#include "app/pairing/pairing_state.hpp"
#include "app/startup/instance.hpp"
#include "app/startup/run_events.hpp"
#include "app/startup/sign_out_staging.hpp"

namespace zuvo::app::startup {
namespace {

using startup::AfterRefusal;
using startup::SignOutRefusal;

// Long enough for the answer to leave through the shell before its loop ends.
constexpr auto restart_grace = std::chrono::milliseconds(100);

void request_restart(const dispatch::CommandInvocation& invocation) {
    // The handler holds a copy of the timer's pointer. Without it the timer would be destroyed
    // when this function returns, which cancels the wait; the handler ignores its error code, so
    // it would then ask for the exit before the grace has passed.
    auto timer = std::make_shared<boost::asio::steady_timer>(invocation.runtime().tasks, restart_grace);
    platform::shell::WindowShell* shell = &invocation.shell();
    timer->async_wait([timer, shell](const boost::system::error_code&) {
        // A window shell starts the program again; the headless one just ends its loop with 0.
        shell->request_exit(platform::shell::LoopEnd::Restart, 0);
    });
}

}  // namespace

void quit_for_sign_out(platform::shell::WindowShell& shell, std::shared_ptr<const RunEvents> events) {
    // The task owns `events`, so the run events outlive the caller until the main thread gets to
    // them; `shell` is only a reference and has to live that long by itself.
    shell.post_to_main_thread([&shell, events = std::move(events)] {
        // The same blocking dialog as a refused start, over the window while it still exists.
        const ErrorDialog dialog = [&shell](std::string_view title, std::string_view message) {
            shell.show_error_dialog(title, message);
        };
        if (events) {
            events->quit_for_sign_out(dialog);
        }
        fatal_start_error(sign_out_quit_text, dialog);
    });
}

namespace {

// The command stays pending until the process ends.
boost::asio::awaitable<void> wait_for_the_end(const boost::asio::any_io_executor& executor) {
    // The latest possible time point stands for no expiry. `as_tuple` hands an aborted wait back
    // as a value instead of an exception, and the loop then starts another wait.
    boost::asio::steady_timer never(executor, boost::asio::steady_timer::time_point::max());
    while (true) {
        co_await never.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> sign_out(dispatch::CommandInvocation invocation) {
    auto wipe = invocation.argument<bool>("wipe");
    if (!wipe) {
        co_return std::unexpected(std::move(wipe.error()));
    }
    auto remove_agents = invocation.argument<bool>("removeAgents");
    if (!remove_agents) {
        co_return std::unexpected(std::move(remove_agents.error()));
    }
    // Asked before any state is looked up or lock touched, so this refusal has nothing to undo.
    if (auto refused = startup::sign_out_refusal(
            *wipe ? startup::WipeChoice::Wipe : startup::WipeChoice::Keep,
            *remove_agents ? startup::AgentRemoval::Remove : startup::AgentRemoval::Keep)) {
        co_return std::unexpected(std::move(*refused));
    }
    auto host = invocation.state<identity::IdentityHost>("host");
    if (!host) {
        co_return std::unexpected(std::move(host.error()));
    }
    auto pairing_state = invocation.state<pairing::Pairing>("pairing");
    // Without the start-up guard there is no `Instance`; that is refused like missing storage.
    auto instance = invocation.state<startup::Instance>("instance");

    // Lock and file work, the identity's lock included, blocks: it runs on the blocking pool.
    auto stage = [instance = instance ? *instance : nullptr, host = *host,
                  pairing_state = pairing_state ? *pairing_state : nullptr,
                  choices = startup::Choices{.wipe = *wipe, .remove_agents = *remove_agents}] {
        // A null `instance` or missing locations come back from `stage_sign_out` as the no-storage
        // refusal.
        auto staged =
            startup::stage_sign_out(instance.get(),
                                    startup::resolve_storage_locations(context::application_identifier,
                                                                       startup::current_user_folders()),
                                    choices);
        // A refusal with `Answer` leaves host and pairing alone, because this process goes on
        // running signed in. In the other two cases it is about to end.
        if (staged || staged.error().after == AfterRefusal::Quit) {
            host->begin_sign_out();
            if (pairing_state != nullptr) {
                pairing::pairing_cancel_on_sign_out(*pairing_state);
            }
        }
        return staged;
    };
    // Two results are nested here: the outer one fails when the pool could not deliver, the inner
    // one is what `stage_sign_out` decided. Hence `staged` is tested first and `*staged` after it.
    auto staged = co_await dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(stage));
    if (!staged) {
        co_return std::unexpected(std::move(staged.error()));
    }
    if (*staged) {
        request_restart(invocation);
        co_return nullptr;
    }
    if (staged->error().after == AfterRefusal::Answer) {
        co_return std::unexpected(std::move(staged->error().text));
    }
    auto events = invocation.state<startup::RunEvents>("runEvents");
    quit_for_sign_out(invocation.shell(), events ? *events : nullptr);
    co_await wait_for_the_end(invocation.runtime().tasks);
    co_return nullptr;
}

dispatch::CommandResult sign_out_wipe_refusal(dispatch::CommandInvocation&) {
    // With `Wipe` chosen, the rule about removing agents without an erase cannot apply, so only
    // the environment decides.
    if (auto refused = startup::sign_out_refusal(startup::WipeChoice::Wipe, startup::AgentRemoval::Keep)) {
        return nlohmann::json(std::move(*refused));
    }
    return nullptr;
}

}  // namespace zuvo::app::startup
