#include "app/relay/huddle/huddle_connection_loop.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "app/relay/huddle/huddle_audio.hpp"
#include "app/relay/huddle/relay_receipt.hpp"
#include "audio-client/admission_reply.hpp"
#include "audio-client/huddle_roster.hpp"
#include "core/json/parse.hpp"
#include "platform/cancellation.hpp"

namespace zuvo::app::relay::huddle {
namespace {

using boost::asio::awaitable;
using platform::Clock;
using platform::Interruption;
using platform::net::WebSocketFrameKind;

enum class LoopEnd {
    // The person closed the huddle.
    Closed,
    // The huddle ends with the text.
    Final,
    // The connection is lost; a reconnection may bring it back.
    Passing,
};

struct ConnectionEnd {
    LoopEnd kind = LoopEnd::Closed;
    std::string text;
};

ConnectionEnd final_end(std::string_view text) {
    return {LoopEnd::Final, std::string(text)};
}

ConnectionEnd passing_end(std::string_view text) {
    return {LoopEnd::Passing, std::string(text)};
}

// One send of the loop within its 2 seconds: nothing when it went out, else the passing failure.
awaitable<std::optional<std::string>> send_within_limit(awaitable<std::expected<void, std::string>> send,
                                                        Clock& clock) {
    const platform::CancelSignal never;
    auto sent = co_await platform::run_until(std::move(send), never, clock, clock.now() + send_limit);
    if (!sent) {
        co_return std::string(huddle_stalled_error);
    }
    if (!*sent) {
        co_return std::string(audio_client::huddle_disconnected_error);
    }
    co_return std::nullopt;
}

awaitable<ConnectionEnd> close_connection(platform::net::WebSocketConnection& socket, Clock& clock) {
    // The relay's answer to the close is not awaited, and a failed close changes nothing.
    co_await send_within_limit(socket.send_close(), clock);
    co_return ConnectionEnd{LoopEnd::Closed, {}};
}

// Applies one text message of the relay to the roster and reports a change to the interface.
std::optional<ConnectionEnd> apply_relay_text(audio_client::RosterMap& roster, std::string_view text,
                                              const HuddleSessionContext& context) {
    auto message = json::parse(text);
    if (!message) {
        return final_end(invalid_huddle_update_error);
    }
    auto changed = audio_client::read_huddle_relay_message(roster, *message);
    if (!changed) {
        return final_end(changed.error());
    }
    if (*changed &&
        !context.updates(records::HuddleParticipants{audio_client::roster_participants(roster)})) {
        return final_end(huddle_view_closed_error);
    }
    return std::nullopt;
}

// Runs one connection until it is closed, lost or ends the huddle.
awaitable<ConnectionEnd> keep_connection(audio_client::HuddleAudioConnection& connection,
                                         const HuddleSessionContext& context) {
    Clock& clock = *context.clock;
    platform::net::WebSocketConnection& socket = *connection.socket;
    Clock::time_point last_received = clock.now();
    Clock::time_point next_tick = clock.now();
    for (;;) {
        if (context.cancel.value()) {
            co_return co_await close_connection(socket, clock);
        }
        // The cancel cell comes first, then a due tick, then the relay's frames.
        auto woke = co_await platform::run_until(socket.frame_ready(), context.cancel, clock, next_tick);
        if (!woke && woke.error() == Interruption::Cancelled) {
            co_return co_await close_connection(socket, clock);
        }
        if (!woke) {
            const Clock::time_point now = clock.now();
            // Ticks missed while the loop was busy are skipped, not made up.
            while (next_tick <= now) {
                next_tick += keep_alive_interval;
            }
            if (auto wanted = context.still_wanted(); !wanted) {
                co_return final_end(wanted.error());
            }
            if (now - last_received > silence_limit) {
                co_return passing_end(huddle_silence_error);
            }
            if (auto failed = co_await send_within_limit(
                    socket.send_ping(keep_alive_payload(platform::unix_now_seconds())), clock)) {
                co_return passing_end(*failed);
            }
            continue;
        }
        platform::net::WebSocketFrame frame = co_await socket.receive();
        last_received = clock.now();
        // An if chain rather than a switch: g++ 12 miscompiles co_await inside switch cases.
        // Binary frames, pongs and anything else only count as received.
        if (frame.kind == WebSocketFrameKind::Text) {
            if (auto end = apply_relay_text(connection.roster, frame.payload, context)) {
                co_return std::move(*end);
            }
        } else if (frame.kind == WebSocketFrameKind::Close || frame.kind == WebSocketFrameKind::Ended) {
            co_return passing_end(huddle_connection_lost_error);
        } else if (frame.kind == WebSocketFrameKind::Ping) {
            if (auto failed = co_await send_within_limit(socket.send_pong(std::move(frame.payload)), clock)) {
                co_return passing_end(*failed);
            }
        }
    }
}

std::uint8_t jitter_byte(crypto::RandomSource& random) {
    std::uint8_t byte = 0;
    if (!random.fill(std::span(&byte, 1))) {
        return 0;
    }
    return byte;
}

// Waits and admits again within the window after a loss: the new connection; nothing when the
// person closed the huddle meanwhile; or the text the huddle ends with.
awaitable<std::expected<std::optional<audio_client::HuddleAudioConnection>, std::string>> reconnect(
    const HuddleSessionContext& context, const std::string& room, std::string cause) {
    Clock& clock = *context.clock;
    const Clock::time_point deadline = clock.now() + reconnection_window;
    for (std::uint32_t attempt = 0;; ++attempt) {
        const auto wait = reconnection_wait(attempt, jitter_byte(*context.random));
        if (clock.now() + wait >= deadline) {
            co_return std::unexpected(std::move(cause));
        }
        auto slept = co_await platform::run_until(clock.wait_for(wait), context.cancel, clock,
                                                  Clock::time_point::max());
        if (!slept) {
            co_return std::nullopt;
        }
        if (auto wanted = context.still_wanted(); !wanted) {
            co_return std::unexpected(std::move(wanted.error()));
        }
        // The admission ends itself after its 15 seconds, a passing failure like any other; a
        // second limit here would end at the same instant, and two races settled at once must
        // not cancel each other.
        auto admitted = co_await platform::run_until(
            connect_huddle_audio(context.call, room, context.relay, context.tls, clock), context.cancel,
            clock, Clock::time_point::max());
        if (!admitted) {
            co_return std::nullopt;
        }
        if (!*admitted) {
            if (huddle_refusal_reason(admitted->error())) {
                co_return std::unexpected(std::move(admitted->error()));
            }
            continue;
        }
        co_return std::move(**admitted);
    }
}

}  // namespace

std::chrono::milliseconds reconnection_wait(std::uint32_t attempt, std::uint8_t random_byte) {
    const std::uint64_t base =
        std::min<std::uint64_t>(1'000ull << std::min<std::uint32_t>(attempt, 4), 15'000);
    // base × min(1, r ÷ 255) × 0.25, the fraction dropped.
    const std::uint64_t jitter = base * random_byte / 1'020;
    return std::chrono::milliseconds(base + jitter);
}

std::string keep_alive_payload(std::uint64_t unix_seconds) {
    std::string payload(8, '\0');
    for (int index = 7; index >= 0; --index) {
        payload[static_cast<std::size_t>(index)] = static_cast<char>(unix_seconds & 0xFF);
        unix_seconds >>= 8;
    }
    return payload;
}

awaitable<std::expected<void, std::string>> run_connection_loop(
    audio_client::HuddleAudioConnection connection, const HuddleSessionContext& context, std::string room) {
    for (;;) {
        ConnectionEnd end = co_await keep_connection(connection, context);
        if (end.kind == LoopEnd::Closed) {
            co_return std::expected<void, std::string>{};
        }
        if (end.kind == LoopEnd::Final) {
            co_return std::unexpected(std::move(end.text));
        }
        connection.socket.reset();
        if (!context.updates(records::HuddlePresence{false})) {
            co_return std::unexpected(std::string(huddle_view_closed_error));
        }
        auto renewed = co_await reconnect(context, room, std::move(end.text));
        if (!renewed) {
            co_return std::unexpected(std::move(renewed.error()));
        }
        if (!*renewed) {
            co_return std::expected<void, std::string>{};
        }
        connection = std::move(**renewed);
        if (!context.updates(records::HuddlePresence{true}) ||
            !context.updates(
                records::HuddleParticipants{audio_client::roster_participants(connection.roster)})) {
            co_return std::unexpected(std::string(huddle_view_closed_error));
        }
    }
}

}  // namespace zuvo::app::relay::huddle
