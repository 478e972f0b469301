/*
 * Adapts command invocations to the small helpers. Handlers that need a state, a window or an
 * argument fetch it first and return the first error as the command's own; success is answered
 * with null or JSON. Only the legacy list goes through the blocking pool, while the rest is done
 * inline.
 */
#include "app/small_commands/small_commands.hpp"

#include "app/dispatch/blocking_work.hpp"
#include "app/small_commands/dock.hpp"
#include "app/small_commands/keep_awake.hpp"
#include "app/small_commands/legacy_communities.hpp"
#include "core/json/written_json.hpp"

namespace zuvo::app::small_commands {

dispatch::CommandResult title_bar_double_click(dispatch::CommandInvocation&) {
    // The double click belongs to the shell's own title bar on this platform; nothing to do.
    return nullptr;
}

// The state is looked up before the argument, so a call that lacks both is answered with the
// state's error.
dispatch::CommandResult keep_awake_set(dispatch::CommandInvocation& invocation) {
    auto keep_awake = invocation.state<KeepAwake>("state");
    if (!keep_awake) {
        return std::unexpected(keep_awake.error());
    }
    auto hold = invocation.argument<bool>("hold");
    if (!hold) {
        return std::unexpected(hold.error());
    }
    if (auto updated = (*keep_awake)->update(*hold); !updated) {
        return std::unexpected(updated.error());
    }
    return nullptr;
}

dispatch::CommandResult unread_indicator_set(dispatch::CommandInvocation& invocation) {
    auto window = invocation.calling_window();
    if (!window) {
        return std::unexpected(window.error());
    }
    auto unread = invocation.argument<bool>("unread");
    if (!unread) {
        return std::unexpected(unread.error());
    }
    // The label comes from the calling window and not from an argument, so the check for the main
    // window applies to the real caller.
    if (auto set = set_unread_indicator(window->label); !set) {
        return std::unexpected(set.error());
    }
    return nullptr;
}

boost::asio::awaitable<dispatch::CommandResult> legacy_communities(dispatch::CommandInvocation invocation) {
    const auto read = [] { return read_legacy_communities(); };
    auto communities = co_await dispatch::run_on_blocking_pool(invocation.runtime().blocking, read);
    // The reader returns a plain vector, so an error here comes from running the work on the pool,
    // not from the reading.
    if (!communities) {
        co_return std::unexpected(std::move(communities.error()));
    }
    co_return json::WrittenJson(records::encode_legacy_communities(*communities));
}

// Nothing is awaited here, so once started the coroutine runs to its answer without suspending.
boost::asio::awaitable<dispatch::CommandResult> dock_permission(dispatch::CommandInvocation invocation) {
    auto window = invocation.calling_window();
    if (!window) {
        co_return std::unexpected(window.error());
    }
    auto request = invocation.argument<bool>("request");
    if (!request) {
        co_return std::unexpected(request.error());
    }
    auto state = dock_permission_state(window->label);
    if (!state) {
        co_return std::unexpected(state.error());
    }
    co_return nlohmann::json(*state);
}

}  // namespace zuvo::app::small_commands
