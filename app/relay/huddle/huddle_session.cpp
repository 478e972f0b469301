/*
 * Takes one huddle from the membership check to the end of its connection loop. It checks the
 * viewer, creates and announces a room unless the call names one, opens the audio connection, adds
 * the viewer to the room's list where needed, reports the connection and then stays in the loop.
 * The steps ask still_wanted again between awaits, because the huddle may have been given up
 * meanwhile. RoomProgress carries out of the steps what run_huddle needs to decide whether to
 * close the room again.
 */
#include "app/relay/huddle/huddle_session.hpp"

#include <array>

#include "app/relay/client/relay_authorization.hpp"
#include "app/relay/huddle/huddle_audio.hpp"
#include "app/relay/huddle/huddle_connection_loop.hpp"
#include "app/relay/huddle/huddle_membership.hpp"
#include "app/relay/huddle/huddle_room_events.hpp"
#include "app/relay/huddle/publish_huddle_room.hpp"
#include "audio-client/huddle_roster.hpp"
#include "core/expected_macros.hpp"
#include "core/text/uuid_text.hpp"
#include "platform/cancellation.hpp"

namespace zuvo::app::relay::huddle {
namespace {

using boost::asio::awaitable;
using platform::Clock;

// Only the pair attempted but not confirmed makes run_huddle close the room. Joining an existing
// room leaves both flags false, and a confirmed creation sets both.
struct RoomProgress {
    std::string room;
    bool creation_attempted = false;
    bool creation_confirmed = false;
};

awaitable<std::expected<bool, std::string>> check_membership_or_cancel(const HuddleSessionContext& context) {
    // The maximum time point means no deadline here, so only the cancel cell can interrupt the
    // check.
    auto checked = co_await platform::run_until(confirm_huddle_membership(context.relay, context.call),
                                                context.cancel, *context.clock, Clock::time_point::max());
    // Two results are nested: the outer one fails on an interruption, the inner one carries the
    // check's own answer or error.
    if (!checked) {
        co_return std::unexpected(std::string(huddle_cancelled_error));
    }
    co_return std::move(*checked);
}

// The admission bounds itself by its 15 seconds ("Huddle connection timed out"); a second limit
// here would end at the same instant, and two races settled at once must not cancel each other.
awaitable<std::expected<audio_client::HuddleAudioConnection, std::string>> admit_audio_or_cancel(
    const HuddleSessionContext& context, const std::string& room) {
    Clock& clock = *context.clock;
    auto admitted = co_await platform::run_until(
        connect_huddle_audio(context.call, room, context.relay, context.tls, clock), context.cancel, clock,
        Clock::time_point::max());
    if (!admitted) {
        co_return std::unexpected(std::string(huddle_cancelled_error));
    }
    co_return std::move(*admitted);
}

std::optional<std::string> new_room_id(crypto::RandomSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    // Without random bytes there is no id, rather than one made from the zeroed array, which would
    // be the same each time.
    if (!random.fill(bytes)) {
        return std::nullopt;
    }
    return text::format_uuid_version4(bytes);
}

awaitable<std::expected<void, std::string>> publish(const HuddleSessionContext& context,
                                                    crypto::EventTemplate event) {
    // Not a coroutine itself: it passes on the awaitable, whose work starts when the caller awaits
    // it. Cancelling does not interrupt it, as it is not run against the cancel cell.
    return publish_huddle_room(std::move(event), context.relay, context.call.community, context.call.viewer);
}

// The steps up to the end of the connection loop; `progress` tells what the end must undo.
awaitable<std::expected<void, std::string>> run_steps(const HuddleSessionContext& context,
                                                      RoomProgress& progress) {
    const records::Call& call = context.call;
    ZUVO_CO_RETURN_IF_ERROR(context.still_wanted());
    ZUVO_CO_ASSIGN_OR_RETURN(const bool member_of_room, co_await check_membership_or_cancel(context));
    ZUVO_CO_RETURN_IF_ERROR(context.still_wanted());

    if (call.room) {
        progress.room = *call.room;
    } else {
        std::optional<std::string> room = new_room_id(*context.random);
        if (!room) {
            co_return std::unexpected(std::string(huddle_room_id_unavailable_error));
        }
        progress.room = std::move(*room);
        // Set before publishing, because a publish that reports a failure may still have reached
        // the relay and created the room.
        progress.creation_attempted = true;
        ZUVO_CO_RETURN_IF_ERROR(co_await publish(
            context, build_huddle_room_event(progress.room, call.parent, platform::unix_now_seconds())));
        // Asked before the creation counts as confirmed: a huddle given up during the publish
        // still has its new room closed.
        ZUVO_CO_RETURN_IF_ERROR(context.still_wanted());
        // From here on a failure, even of the announcement below, no longer makes run_huddle close
        // the room.
        progress.creation_confirmed = true;
        ZUVO_CO_RETURN_IF_ERROR(co_await publish(
            context, build_ephemeral_channel_event(ephemeral_channel_kind, call.parent, progress.room,
                                                   platform::unix_now_seconds())));
    }

    ZUVO_CO_RETURN_IF_ERROR(context.still_wanted());
    ZUVO_CO_ASSIGN_OR_RETURN(audio_client::HuddleAudioConnection connection,
                             co_await admit_audio_or_cancel(context, progress.room));
    ZUVO_CO_RETURN_IF_ERROR(context.still_wanted());

    // Applies to a viewer admitted through the original chat only. It follows the audio admission,
    // so a viewer whose connection was refused is not added to the room; the creator of a new room
    // skips it.
    if (call.room && !member_of_room) {
        ZUVO_CO_RETURN_IF_ERROR(co_await publish(
            context, build_room_member_event(progress.room, call.viewer, platform::unix_now_seconds())));
        ZUVO_CO_RETURN_IF_ERROR(context.still_wanted());
        // The accepted event alone is not enough: the lists are fetched again, and the room's own
        // list must now name the viewer.
        ZUVO_CO_ASSIGN_OR_RETURN(const bool listed_now, co_await check_membership_or_cancel(context));
        if (!listed_now) {
            co_return std::unexpected(std::string(membership_unconfirmed_error));
        }
    }

    ZUVO_CO_RETURN_IF_ERROR(context.still_wanted());
    // Sent before the loop starts, so the interface has the room and its first roster before any
    // change to them.
    if (!context.updates(
            records::HuddleConnected{progress.room, audio_client::roster_participants(connection.roster)})) {
        co_return std::unexpected(std::string(huddle_view_closed_error));
    }
    co_return co_await run_connection_loop(std::move(connection), context, progress.room);
}

}  // namespace

awaitable<std::expected<void, std::string>> run_huddle(const HuddleSessionContext& context) {
    // Kept outside run_steps so that the flags are still readable after the steps returned early.
    RoomProgress progress;
    std::expected<void, std::string> outcome = co_await run_steps(context, progress);
    if (progress.creation_attempted && !progress.creation_confirmed) {
        auto closed =
            co_await publish(context, build_room_close_event(progress.room, platform::unix_now_seconds()));
        // The first error stays in front and only gains the suffix; the text of the failed close
        // itself is dropped.
        if (!closed && !outcome) {
            outcome = std::unexpected(outcome.error() + std::string(room_left_open_suffix));
        }
    }
    co_return outcome;
}

}  // namespace zuvo::app::relay::huddle
