/*
 * Turns each way a session can finish, by result or by exception, into one final update, and then
 * releases the registry slot.
 */
#include "app/relay/huddle/huddle_end_report.hpp"

#include <exception>

#include "app/relay/huddle/huddle_session.hpp"

namespace zuvo::app::relay::huddle {
namespace {

boost::asio::awaitable<std::expected<void, std::string>> run_huddle_catching(
    const HuddleSessionContext& context) {
    try {
        // The co_await has to stand inside the try: handing the awaitable back unawaited would let
        // the session's exceptions pass these handlers.
        co_return co_await run_huddle(context);
    } catch (const std::exception& failure) {
        co_return std::unexpected(std::string(huddle_failed_error) + ": " + failure.what());
    } catch (...) {
        co_return std::unexpected(std::string(huddle_failed_error));
    }
}

}  // namespace

boost::asio::awaitable<void> run_huddle_and_report_its_end(const HuddleSessionContext& context,
                                                           Huddles& huddles) {
    const auto outcome = co_await run_huddle_catching(context);
    // What the person closed ends without an error, whatever the session said.
    std::optional<std::string> error;
    if (!outcome && !context.cancel.value()) {
        error = outcome.error();
    }
    // A failed send is ignored, since the slot must be freed even when the interface no longer
    // listens.
    static_cast<void>(context.updates(records::HuddleEnded{std::move(error)}));
    static_cast<void>(huddles.with_slot([&id = context.call.id](Huddles::Slot& slot) {
        // The id is compared so that a slot already holding another huddle is left alone.
        if (slot && slot->id == id) {
            slot.reset();
        }
    }));
}

}  // namespace zuvo::app::relay::huddle
