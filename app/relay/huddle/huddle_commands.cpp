/*
 * Opens, keeps alive and closes the person's huddle through the one slot of the Huddles registry.
 * Opening fills the slot and spawns a detached task that runs the session; a touch stores the
 * current second in a counter that the slot and the task share. Closing signals the task through
 * one watch cell and waits on a second one for its end. The slot is matched by the huddle's id, so
 * a touch or close with another id changes nothing and still succeeds.
 */
#include "app/relay/huddle/huddle_commands.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/huddle_window/huddle_window.hpp"
#include "app/identity/identity_host.hpp"
#include "app/records/huddle_call.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "app/relay/huddle/huddle_end_report.hpp"
#include "core/expected_macros.hpp"
#include "platform/clock.hpp"
#include "platform/system_random_source.hpp"

namespace zuvo::app::relay::huddle {
namespace {

using dispatch::CommandInvocation;
using dispatch::CommandResult;

// The clock of touches and of every session, so both count the same seconds.
platform::Clock& huddle_clock() {
    // Being static, the clock outlives the command that opens a huddle, so the task's context can
    // hold its address.
    static platform::SteadyClock clock;
    return clock;
}

// What the huddle task is given when the huddle opens; it owns all of it until it ends.
struct HuddleTaskInputs {
    platform::shell::WindowShell* shell;
    // Null when the command state yields no window; the task then skips the closing step.
    std::shared_ptr<huddle_window::HuddleWindow> window;
    HuddleRelay relay;
    records::Call call;
    platform::shell::EventChannel updates;
    platform::WatchReceiver cancel;
    TouchedSeconds touched;
    std::shared_ptr<Huddles> huddles;
    platform::WatchSender ended;
};

// Runs the session, reports its end, frees the slot, closes the window and then says it ended.
boost::asio::awaitable<void> huddle_task(HuddleTaskInputs inputs) {
    platform::SystemRandomSource random;
    const HuddleSessionContext context{
        inputs.call,
        inputs.relay,
        [] { return audio_client::huddle_tls_config(); },
        [updates = inputs.updates](const records::HuddleUpdate& update) {
            // An exception from encoding or sending becomes false, which the session takes as the
            // view being gone and ends with huddle_view_closed_error.
            try {
                updates.send(json::WrittenJson(records::encode_huddle_update(update)));
                return true;
            } catch (...) {
                return false;
            }
        },
        inputs.cancel,
        inputs.touched,
        &huddle_clock(),
        &random,
    };
    co_await run_huddle_and_report_its_end(context, *inputs.huddles);
    if (inputs.window != nullptr) {
        std::string id = inputs.call.id;
        co_await huddle_window::close_huddle_window_from_task(*inputs.shell, std::move(inputs.window),
                                                              std::move(id));
    }
    // Comes last, so that a waiting huddle_close resumes only after the slot was freed and the
    // window's closing awaited.
    inputs.ended.set(true);
}

}  // namespace

CommandResult huddle_open(CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_ASSIGN_OR_RETURN(auto huddles, invocation.state<Huddles>("huddles"));
    ZUVO_ASSIGN_OR_RETURN(records::Call call, invocation.argument<records::Call>("call"));
    ZUVO_ASSIGN_OR_RETURN(platform::shell::EventChannel updates, invocation.channel("updates"));
    ZUVO_RETURN_IF_ERROR(check_huddle_destination(call));
    // The two cells run in opposite directions: the slot keeps the sender of `cancel` and the
    // receiver of `ended`, the task the other two ends.
    auto [cancel, cancelled] = platform::make_watch_cell(false);
    auto [ended, ending] = platform::make_watch_cell(false);
    // Starts at the current second, so a huddle that has not been touched yet counts as touched
    // when it opened.
    auto touched = std::make_shared<std::atomic<std::uint64_t>>(monotonic_second_count(huddle_clock()));
    HuddleTaskInputs inputs{
        &invocation.shell(),
        invocation.state<huddle_window::HuddleWindow>("window").value_or(nullptr),
        HuddleRelay{std::make_shared<IdentityRelaySigner>(*host, invocation.runtime().blocking),
                    &relay_http_client()},
        call,
        std::move(updates),
        std::move(cancelled),
        touched,
        huddles,
        std::move(ended),
    };
    std::optional<std::string> refusal;
    ZUVO_RETURN_IF_ERROR(huddles->with_slot([&](Huddles::Slot& slot) {
        // The check and the filling share one with_slot call. A taken slot refuses even the same
        // huddle's id, and no task is spawned.
        if (slot) {
            refusal = std::string(leave_current_huddle_error);
            return;
        }
        // The slot is filled before the task is spawned, because the task looks for its own id
        // there when it ends.
        slot = ActiveHuddle{call.id, std::move(cancel), std::move(ending), touched};
        boost::asio::co_spawn(invocation.runtime().tasks, huddle_task(std::move(inputs)),
                              boost::asio::detached);
    }));
    if (refusal) {
        return std::unexpected(std::move(*refusal));
    }
    return nullptr;
}

CommandResult huddle_touch(CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto huddles, invocation.state<Huddles>("huddles"));
    ZUVO_ASSIGN_OR_RETURN(const std::string id, invocation.argument<std::string>("id"));
    ZUVO_RETURN_IF_ERROR(huddles->with_slot([&id](Huddles::Slot& slot) {
        if (slot && slot->id == id) {
            slot->touched->store(monotonic_second_count(huddle_clock()));
        }
    }));
    return nullptr;
}

boost::asio::awaitable<CommandResult> huddle_close(CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto huddles, invocation.state<Huddles>("huddles"));
    ZUVO_CO_ASSIGN_OR_RETURN(const std::string id, invocation.argument<std::string>("id"));
    // Stays empty when the slot is free or holds another id, which skips the wait below.
    std::optional<platform::WatchReceiver> ended;
    ZUVO_CO_RETURN_IF_ERROR(huddles->with_slot([&](Huddles::Slot& slot) {
        if (slot && slot->id == id) {
            slot->cancel.set(true);
            // The receiver is copied out because the task empties the slot before it sets `ended`;
            // the wait must not depend on the slot.
            ended = slot->ended;
        }
    }));
    // No time limit: the session winds down on its own once cancelled.
    while (ended && !ended->value() && !ended->is_closed()) {
        co_await ended->changed();
    }
    co_return nullptr;
}

}  // namespace zuvo::app::relay::huddle
