/*
 * Opens a WebSocket over TLS and keeps it running. Opening goes step by step through name lookup,
 * TCP, TLS and the HTTP upgrade; then a detached reader turns incoming bytes into frames and puts
 * them into a bounded queue, from which the caller takes them. The stream, its buffer and the
 * queue sit in one block that the reader and the connection object own together, so either may end
 * first. Stream operations run on one strand, while the queue has its own mutex because callers
 * reach it from outside. Frames from callers and the reader's closing frames share one write path,
 * which sends them one at a time.
 */
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <deque>
#include <limits>
#include <mutex>

#include "platform/cancellation.hpp"
#include "platform/counting_semaphore.hpp"
#include "platform/net/websocket_client.hpp"
#include "platform/net/websocket_frame.hpp"
#include "platform/net/websocket_handshake.hpp"
#include "platform/net/websocket_tls.hpp"
#include "platform/random_bytes.hpp"
#include "platform/wait_queue.hpp"

namespace zuvo::platform::net {
namespace {

using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;
using Strand = asio::strand<asio::any_io_executor>;

bool ends_connection(WebSocketFrameKind kind) {
    return kind == WebSocketFrameKind::Close || kind == WebSocketFrameKind::Ended;
}

// The frames read ahead of `receive`, in order. Once it holds its limit the reader waits, and so
// reads nothing more from the socket: a peer that floods meets TCP's own back-pressure instead of
// filling our memory.
class FrameQueue {
public:
    // Waits while the queue is full; false once nothing more is taken (the connection was dropped
    // or has ended).
    Task<bool> push(WebSocketFrame frame) {
        for (;;) {
            // Counts start at 1, so 0 means that nothing was pushed in this round.
            std::int64_t pushed = 0;
            std::int64_t space_at = 0;
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopped || m_finished) {
                    co_return false;
                }
                if (m_frames.size() < websocket_queued_frame_limit) {
                    // Set together with queueing the ending frame, so that frame can still be
                    // taken while every later push is refused.
                    m_finished = ends_connection(frame.kind);
                    m_frames.push_back(std::move(frame));
                    m_high_water = std::max(m_high_water, m_frames.size());
                    pushed = ++m_pushed;
                } else {
                    // The next departure is the one that makes room: with four frames held and
                    // none taken, this waits for departure 1.
                    space_at = m_taken + 1;
                }
            }
            if (pushed != 0) {
                m_arrivals.release_through(pushed);
                co_return true;
            }
            // Waits without the mutex, since the coroutine may resume on another thread. A take
            // may come between unlocking and waiting, so this counts on a level already released
            // ending the wait at once. The loop then checks again, because `stop` wakes it too.
            co_await m_departures.wait_for_level(space_at);
        }
    }

    // Wakes a reader waiting for space for good.
    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            // Set before the release, so that a woken push finds it and returns false. The highest
            // possible level also lets later waits through.
            m_stopped = true;
        }
        m_departures.release_through(std::numeric_limits<std::int64_t>::max());
    }

    Task<void> ready() {
        std::int64_t next = 0;
        {
            const std::lock_guard lock(m_mutex);
            // A finished queue counts as ready even when empty, so that `take` can report Ended
            // instead of waiting forever.
            if (!m_frames.empty() || m_finished) {
                co_return;
            }
            // While the queue is empty, as many frames have been taken as pushed, so the next
            // arrival has this number: after three of each it is 4.
            next = m_taken + 1;
        }
        co_await m_arrivals.wait_for_level(next);
    }

    Task<WebSocketFrame> take() {
        // The only suspension comes before anything is removed, which is why a cancelled wait
        // loses no frame.
        co_await ready();
        std::int64_t taken = 0;
        WebSocketFrame frame;
        {
            const std::lock_guard lock(m_mutex);
            // With one receiver at a time, this means the ending frame is already gone; a default
            // frame has the kind Ended.
            if (m_frames.empty()) {
                co_return WebSocketFrame{};
            }
            taken = ++m_taken;
            frame = std::move(m_frames.front());
            m_frames.pop_front();
        }
        // Releases the departure that a push on a full queue waits for.
        m_departures.release_through(taken);
        co_return frame;
    }

    std::size_t high_water() {
        const std::lock_guard lock(m_mutex);
        return m_high_water;
    }

private:
    std::mutex m_mutex;
    std::deque<WebSocketFrame> m_frames;
    // Running totals that never fall; their difference is the number of frames held. They number
    // the levels of the two wait queues below.
    std::int64_t m_pushed = 0;
    std::int64_t m_taken = 0;
    std::size_t m_high_water = 0;
    // Finished means that the last frame was queued and may still be taken; stopped means that the
    // connection object was dropped.
    bool m_finished = false;
    bool m_stopped = false;
    WaitQueue m_arrivals;
    WaitQueue m_departures;
};

// The stream and what its reader shares with the connection; every operation on the stream
// runs on the strand.
struct SharedStream {
    // The read buffer holds a whole frame of the largest message with its longest head (14
    // bytes), since a frame is judged only once all of it is there.
    SharedStream(Strand strand, asio::ssl::context& tls, std::size_t message_limit)
        : strand(strand),
          stream(strand, tls),
          buffer(std::max(websocket_buffer_size, message_limit + 14)),
          reader{message_limit} {}

    Strand strand;
    TlsStream stream;
    // Contiguous, so the reader can see all unread bytes as one view. With the default limit
    // 65,550 bytes would do and the size stays 131,072.
    boost::beast::flat_buffer buffer;
    WebSocketMessageReader reader;
    FrameQueue frames;
    // One frame is written at a time: the reader's closing frames may meet a caller's send.
    CountingSemaphore writing{1};
    // Touched on the strand only.
    bool close_sent = false;
};

Task<std::expected<void, std::string>> write_frame(std::shared_ptr<SharedStream> shared,
                                                   WebSocketOpcode opcode, std::string payload) {
    // RFC 6455 asks for a new, unpredictable mask for each frame, so without random bytes nothing
    // is written.
    std::array<std::uint8_t, 4> mask{};
    if (!fill_random_bytes(mask)) {
        co_return std::unexpected(std::string("no random bytes for the frame mask"));
    }
    // The write only refers to these bytes, so they must stay in the coroutine until it ends.
    const std::string frame = websocket_client_frame(opcode, payload, mask);
    // Held until the function returns and so across the whole write; overlapping writes would mix
    // the bytes of two frames.
    const SemaphorePermit permit = co_await shared->writing.take();
    if (opcode == WebSocketOpcode::Close) {
        // Set before the write, not after it, so that a peer's Close read in the meantime does not
        // get a second Close.
        shared->close_sent = true;
    }
    boost::system::error_code error;
    co_await asio::async_write(shared->stream, asio::buffer(frame),
                               asio::redirect_error(asio::use_awaitable, error));
    if (error) {
        co_return std::unexpected(error.message());
    }
    co_return std::expected<void, std::string>{};
}

// Named, not braced: g++ 12 destroys a braced temporary inside a co_await expression twice.
WebSocketFrame ended_frame() {
    return {WebSocketFrameKind::Ended, {}};
}

// Answers the peer's Close with its own code, as the closing handshake asks, unless ours went first.
Task<void> answer_peer_close(std::shared_ptr<SharedStream> shared, const std::string& payload) {
    if (shared->close_sent) {
        co_return;
    }
    // Only the two bytes of the code are returned, not the reason after them. A Close without a
    // code is answered with an empty one.
    std::string answer = payload.size() >= 2 ? payload.substr(0, 2) : std::string();
    static_cast<void>(co_await write_frame(shared, WebSocketOpcode::Close, std::move(answer)));
}

// Reads frames into the queue until the connection ends. A breach of the protocol (a frame or
// message over the limit among them) fails the connection with its close code.
Task<void> read_frames(std::shared_ptr<SharedStream> shared) {
    for (;;) {
        // Parses before it reads, because the handshake may have left the first frames in the
        // buffer, and one read may bring several.
        const auto data = shared->buffer.data();
        auto step = shared->reader.next(std::string_view(static_cast<const char*>(data.data()), data.size()));
        if (!step) {
            // The Close goes out before Ended is queued: a caller that sees Ended may drop the
            // connection, which closes the socket.
            static_cast<void>(
                co_await write_frame(shared, WebSocketOpcode::Close, websocket_close_payload(step.error())));
            static_cast<void>(co_await shared->frames.push(ended_frame()));
            co_return;
        }
        shared->buffer.consume(step->consumed);
        if (step->frame) {
            if (step->frame->kind == WebSocketFrameKind::Close) {
                // Answered before the frame is queued, since the push may wait for space and the
                // caller may drop the connection once it sees the Close.
                co_await answer_peer_close(shared, step->frame->payload);
            }
            // Read before the frame is moved into the queue.
            const bool last = ends_connection(step->frame->kind);
            if (!co_await shared->frames.push(std::move(*step->frame)) || last) {
                co_return;
            }
            continue;
        }
        boost::system::error_code error;
        // Asks for no more than the room left, because the buffer throws beyond its maximum. There
        // is room whenever this is reached, as an unfinished frame is shorter than the buffer.
        const std::size_t size = co_await shared->stream.async_read_some(
            shared->buffer.prepare(shared->buffer.max_size() - shared->buffer.size()),
            asio::redirect_error(asio::use_awaitable, error));
        // An orderly end of the stream arrives as an error too, so both give Ended.
        if (error) {
            static_cast<void>(co_await shared->frames.push(ended_frame()));
            co_return;
        }
        shared->buffer.commit(size);
    }
}

class TlsWebSocketConnection final : public WebSocketConnection {
public:
    TlsWebSocketConnection(std::shared_ptr<SharedStream> shared, std::shared_ptr<const WebSocketTls> tls)
        : m_shared(std::move(shared)), m_tls(std::move(tls)) {}

    ~TlsWebSocketConnection() override {
        // Posted because the reader may be using the stream on the strand. The handler holds its
        // own share, as this object is gone when it runs. Stopping the queue frees a reader
        // waiting for space, and closing the socket ends a pending read.
        asio::post(m_shared->strand, [shared = m_shared] {
            shared->frames.stop();
            boost::system::error_code ignored;
            shared->stream.lowest_layer().close(ignored);
        });
    }

    Task<void> frame_ready() override { return m_shared->frames.ready(); }
    Task<WebSocketFrame> receive() override { return m_shared->frames.take(); }
    Task<std::expected<void, std::string>> send_text(std::string message) override {
        return send(WebSocketOpcode::Text, std::move(message));
    }
    Task<std::expected<void, std::string>> send_binary(std::string message) override {
        return send(WebSocketOpcode::Binary, std::move(message));
    }
    Task<std::expected<void, std::string>> send_ping(std::string payload) override {
        return send(WebSocketOpcode::Ping, std::move(payload));
    }
    Task<std::expected<void, std::string>> send_pong(std::string payload) override {
        return send(WebSocketOpcode::Pong, std::move(payload));
    }
    Task<std::expected<void, std::string>> send_close() override {
        return send(WebSocketOpcode::Close, websocket_close_payload(websocket_close_normal));
    }
    std::size_t most_frames_held() override { return m_shared->frames.high_water(); }

private:
    Task<std::expected<void, std::string>> send(WebSocketOpcode opcode, std::string payload) {
        // Control frames have a small size limit and may not be split. Checking here refuses the
        // payload before any byte is written, so the connection stays usable.
        if (opcode != WebSocketOpcode::Text && opcode != WebSocketOpcode::Binary &&
            payload.size() > websocket_control_payload_limit) {
            co_return std::unexpected(std::string("control frame payload too large"));
        }
        // Callers run elsewhere, so the write is moved to the strand that the reader also uses.
        co_return co_await await_on_strand(m_shared->strand,
                                           write_frame(m_shared, opcode, std::move(payload)));
    }

    std::shared_ptr<SharedStream> m_shared;
    // Keeps the configuration that the stream refers to alive with it.
    std::shared_ptr<const WebSocketTls> m_tls;
};

// A URL puts an IPv6 address in brackets, which the resolver and the certificate check do not
// take: "[::1]" becomes "::1".
std::string bare_host(const url::Url& url) {
    std::string host = url.hostname();
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return host;
}

Task<std::expected<std::shared_ptr<SharedStream>, std::string>> open_stream(const url::Url& url,
                                                                            const WebSocketTls& tls,
                                                                            WebSocketOptions options) {
    const std::string host = bare_host(url);
    // An empty port stands for the default of wss, 443.
    const std::string port = url.port().empty() ? std::string("443") : url.port();

    auto shared = std::make_shared<SharedStream>(asio::make_strand(co_await asio::this_coro::executor),
                                                 tls.context(), options.message_limit);
    boost::system::error_code error;
    // Every step below reports into the same `error`, so each must be checked before the next one
    // overwrites it.
    auto token = asio::redirect_error(asio::use_awaitable, error);

    tcp::resolver resolver(shared->strand);
    const auto endpoints = co_await resolver.async_resolve(host, port, token);
    if (error) {
        co_return std::unexpected(error.message());
    }
    co_await asio::async_connect(shared->stream.lowest_layer(), endpoints, token);
    if (error) {
        co_return std::unexpected(error.message());
    }

    boost::system::error_code not_an_address;
    asio::ip::make_address(host, not_an_address);
    if (not_an_address && SSL_set_tlsext_host_name(shared->stream.native_handle(), host.c_str()) != 1) {
        co_return std::unexpected(std::string("could not set the TLS server name"));
    }
    // Both settings must precede the handshake. The mode demands a valid chain, and the callback
    // ties the certificate to this host; the chain alone would let any trusted server pass.
    shared->stream.set_verify_mode(asio::ssl::verify_peer);
    shared->stream.set_verify_callback(asio::ssl::host_name_verification(host));
    co_await shared->stream.async_handshake(asio::ssl::stream_base::client, token);
    if (error) {
        co_return std::unexpected(error.message());
    }
    // Takes the connection's own buffer, so that frames arriving right behind the HTTP response
    // stay there for the reader. The host here is the URL's own form, not the bare one.
    auto upgraded = co_await open_websocket_handshake(shared->stream, shared->buffer, url.host(),
                                                      url.pathname() + url.search());
    if (!upgraded) {
        co_return std::unexpected(std::move(upgraded.error()));
    }
    co_return shared;
}

}  // namespace

Task<std::expected<std::unique_ptr<WebSocketConnection>, std::string>> connect_websocket(
    const url::Url& url, std::shared_ptr<const WebSocketTls> tls, WebSocketOptions options) {
    // `url` is held by reference, so the caller must keep it alive until this task ends.
    auto opened = co_await open_stream(url, *tls, options);
    if (!opened) {
        co_return std::unexpected(std::move(opened.error()));
    }
    std::shared_ptr<SharedStream> shared = std::move(*opened);
    // Started only after the handshake, which reads from the same stream. The reader gets its own
    // share before the last one moves into the connection.
    asio::co_spawn(shared->strand, read_frames(shared), asio::detached);
    co_return std::make_unique<TlsWebSocketConnection>(std::move(shared), std::move(tls));
}

}  // namespace zuvo::platform::net
