/*
 * Serves relay media over HTTP on the loopback address. Starting it opens the listener, draws the
 * token and spawns an accept loop, which hands each accepted connection to a coroutine on a strand
 * of its own. That coroutine reads one head, answers it and closes. The connections share a
 * constant state and the shutdown signal, whose cancelling through the server handle ends the loop
 * and the running answers. Waits are raced with `||`, which cancels the loser once one side
 * finishes without an exception.
 */
#include "app/relay/media/media_stream_server.hpp"

#include <array>
#include <exception>

#include "app/relay/media/media_stream_answer.hpp"
#include "core/text/base64.hpp"
#include "platform/counting_semaphore.hpp"
#include "platform/random_bytes.hpp"

namespace zuvo::app::relay::media {
namespace {

namespace asio = platform::asio;
using namespace asio::experimental::awaitable_operators;
using platform::net::LoopbackConnection;
using platform::net::LoopbackListener;

// Made at start and read by the accept loop and every connection, never changed.
struct StreamServerState {
    StreamRequestRules rules;
    MediaStreamServices services;
};

// The permit travels with its connection from the accept to the coroutine that serves it.
struct AcceptedConnection {
    LoopbackConnection connection;
    platform::SemaphorePermit permit;
};

// The 32 bytes become 43 characters of the URL-safe alphabet. It has no "/", so the token stays a
// single path segment, as the request parser expects.
std::expected<std::string, std::error_code> draw_stream_token() {
    std::array<std::uint8_t, stream_token_bytes> bytes{};
    if (auto filled = platform::fill_random_bytes(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    return text::base64_encode(bytes, text::Base64Alphabet::UrlSafe, text::Base64Padding::Unpadded);
}

// Ends when the client has closed its sending side, failed, or sent more than it may after its
// head; the bytes themselves are dropped.
platform::Task<void> watch_stream_client(LoopbackConnection& connection) {
    std::array<char, stream_read_step> scratch{};
    std::size_t received = 0;
    for (;;) {
        const auto read = co_await connection.read_some(scratch);
        if (!read || *read == 0) {
            co_return;
        }
        received += *read;
        // Exactly 8,192 bytes are still accepted; one more ends the watch and with it the answer
        // it is raced against.
        if (received > stream_client_bytes_after_head) {
            co_return;
        }
    }
}

// The head is taken by value because the parser works on views of it, so it has to live in this
// coroutine's frame.
platform::Task<void> answer_stream_head(LoopbackConnection& connection, std::string head,
                                        std::shared_ptr<const StreamServerState> state) {
    auto checked = parse_media_stream_request(head, state->rules);
    if (!checked) {
        co_await write_stream_status(connection, checked.error(), std::nullopt);
        co_return;
    }
    const MediaSources sources = state->services.stores->sources(state->services.access);
    co_await answer_stream_request(connection, sources, std::move(*checked));
}

platform::Task<void> serve_stream_connection(LoopbackConnection& connection,
                                             std::shared_ptr<const StreamServerState> state) {
    const StreamReadSome read_some = [&connection](std::span<char> buffer) {
        return connection.read_some(buffer);
    };
    // Index 0 means that the reading won. When the five seconds run out first, or no complete head
    // arrives, the connection is closed without a status.
    auto head = co_await (read_stream_request_head(read_some) ||
                          state->services.clock->wait_for(stream_head_time_limit));
    if (head.index() != 0 || !std::get<0>(head)) {
        co_return;
    }
    // Watching for input while the answer runs lets a client that leaves end the answer, even
    // while that is still waiting on the relay.
    co_await (answer_stream_head(connection, std::move(*std::get<0>(head)), state) ||
              watch_stream_client(connection));
}

// Closes the connection once the server stops, so that whatever the answer waits on ends too.
platform::Task<void> close_on_shutdown(std::shared_ptr<LoopbackConnection> connection,
                                       platform::CancelSignal shutdown) {
    co_await shutdown.wait();
    connection->close();
}

// Swallows the end of an abandoned answer: its coroutines end with "operation aborted".
platform::Task<void> serving_without_failure(std::shared_ptr<LoopbackConnection> connection,
                                             std::shared_ptr<const StreamServerState> state) {
    // An exception let through here would not end the caller's race, since `||` waits for a side
    // that succeeds; the connection and its permit would then be held until shutdown.
    try {
        co_await serve_stream_connection(*connection, std::move(state));
    } catch (const std::exception&) {
    }
}

// The permit is not used by name, but as a parameter it lives as long as this coroutine, and that
// is what keeps the connection counted among the 32.
platform::Task<void> run_stream_connection(LoopbackConnection accepted,
                                           std::shared_ptr<const StreamServerState> state,
                                           platform::CancelSignal shutdown,
                                           [[maybe_unused]] platform::SemaphorePermit permit) {
    auto connection = std::make_shared<LoopbackConnection>(std::move(accepted));
    // A stop may come between the accept and the first run of this coroutine; the connection is
    // then closed unserved.
    if (!shutdown.is_cancelled()) {
        try {
            co_await (close_on_shutdown(connection, shutdown) || serving_without_failure(connection, state));
        } catch (const std::exception&) {
        }
    }
    connection->close();
}

platform::Task<std::expected<AcceptedConnection, std::error_code>> take_permit_and_accept(
    LoopbackListener& listener, const platform::CountingSemaphore& permits, asio::any_io_executor executor) {
    // The permit is taken before accepting, so with 32 connections running no further one is
    // accepted until a permit comes back. A failed accept gives up its permit with this frame.
    platform::SemaphorePermit permit = co_await permits.take();
    auto accepted = co_await listener.accept(asio::make_strand(executor));
    if (!accepted) {
        co_return std::unexpected(accepted.error());
    }
    co_return AcceptedConnection{std::move(*accepted), std::move(permit)};
}

platform::Task<void> accept_stream_connections(LoopbackListener listener,
                                               std::shared_ptr<const StreamServerState> state,
                                               platform::CancelSignal shutdown) {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const platform::CountingSemaphore permits(stream_connections_at_once);
    try {
        for (;;) {
            // Index 0 is the shutdown, index 1 the outcome of the accept.
            auto outcome = co_await (shutdown.wait() || take_permit_and_accept(listener, permits, executor));
            if (outcome.index() == 0) {
                break;
            }
            auto& accepted = std::get<1>(outcome);
            if (!accepted) {
                // The pause keeps a lasting accept failure, such as a lack of file descriptors,
                // from turning the loop into a busy spin.
                co_await state->services.clock->wait_for(stream_accept_pause);
                continue;
            }
            // The connection's reads and writes run on the strand it was accepted on.
            const asio::any_io_executor strand = accepted->connection.executor();
            asio::co_spawn(strand,
                           run_stream_connection(std::move(accepted->connection), state, shutdown,
                                                 std::move(accepted->permit)),
                           asio::detached);
        }
    } catch (const std::exception&) {
    }
    // Reached after a shutdown and after an exception alike.
    listener.close();
}

}  // namespace

std::expected<std::shared_ptr<MediaStreamServer>, std::error_code> start_media_stream_server(
    platform::asio::any_io_executor executor, MediaStreamServices services) {
    auto listener = LoopbackListener::open(executor);
    if (!listener) {
        return std::unexpected(listener.error());
    }
    auto token = draw_stream_token();
    if (!token) {
        return std::unexpected(token.error());
    }
    // Built before the token is moved into the state below; the address is asked of the listener
    // because its port is known only once it is bound.
    std::string base_url = "http://" + listener->address() + "/" + *token + "/";
    const platform::CancelSignal shutdown;
    auto state = std::make_shared<const StreamServerState>(
        StreamServerState{{listener->address(), std::move(*token)}, std::move(services)});
    // Nothing is spawned until both listener and token exist, so a failed start leaves no loop
    // behind.
    asio::co_spawn(asio::make_strand(executor),
                   accept_stream_connections(std::move(*listener), state, shutdown), asio::detached);
    return std::make_shared<MediaStreamServer>(std::move(base_url), shutdown);
}

}  // namespace zuvo::app::relay::media
