/*
 * Runs an HTTPS and WebSocket relay on loopback for tests, with one thread of its own driving an
 * io_context. Each accepted connection becomes a coroutine that does the TLS handshake, reads
 * requests, records them and answers from scripted replies; upgrades go to an audio script, to a
 * peer set by the test, or to the Nostr code. Test threads reach the relay through TestRelay,
 * which forwards to Server. State shared with the test threads in Server is guarded by a mutex,
 * while sockets and timers are touched on the relay's thread, so calls that act on them are posted
 * there.
 */
#include "testing/relay/test_relay.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/json/parse.hpp"
#include "core/text/ascii_case.hpp"
#include "testing/relay/nostr_connection.hpp"
#include "testing/relay/publish_receipt.hpp"
#include "testing/relay/test_certificates.hpp"

namespace zuvo::testing {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using Socket = asio::ip::tcp::socket;
using TlsStream = asio::ssl::stream<Socket>;

// 128 MiB. Beast's own default for requests is far smaller and would reject large uploads. A body
// over the limit fails the read, and the connection is dropped without a reply.
constexpr std::uint64_t request_body_limit = 128ull * 1024 * 1024;

// A WebSocket served on the relay's stream, by the relay's own Nostr or a peer from outside.
class PeerWebSocket final : public RelayWebSocket {
public:
    // Holds just a reference: the TLS stream belongs to the caller's frame and must outlive this
    // object.
    explicit PeerWebSocket(TlsStream& stream) : m_socket(stream) {}

    // Must succeed before any read or write; the request has already been read from the stream, so
    // it is passed in rather than read again.
    asio::awaitable<bool> accept(const http::request<http::string_body>& request) {
        boost::system::error_code error;
        co_await m_socket.async_accept(request, asio::redirect_error(asio::use_awaitable, error));
        co_return !error;
    }

    asio::awaitable<std::optional<RelayWebSocketMessage>> read() override {
        boost::system::error_code error;
        // A fresh buffer for each call, so the result is exactly one whole message. A close by the
        // client and a failed read both come back as nullopt.
        boost::beast::flat_buffer buffer;
        co_await m_socket.async_read(buffer, asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            co_return std::nullopt;
        }
        co_return RelayWebSocketMessage{boost::beast::buffers_to_string(buffer.data()), m_socket.got_text()};
    }

    // Takes the message by value so that the payload lives in this coroutine's frame until the
    // write has finished. A ping payload may hold at most 125 bytes, the WebSocket limit for
    // control frames.
    asio::awaitable<bool> write(RelayWebSocketMessage message) override {
        boost::system::error_code error;
        if (message.ping) {
            co_await m_socket.async_ping(websocket::ping_data(message.payload),
                                         asio::redirect_error(asio::use_awaitable, error));
            co_return !error;
        }
        m_socket.text(message.text);
        co_await m_socket.async_write(asio::buffer(message.payload),
                                      asio::redirect_error(asio::use_awaitable, error));
        co_return !error;
    }

    asio::awaitable<void> close() override {
        boost::system::error_code error;
        co_await m_socket.async_close(websocket::close_code::normal,
                                      asio::redirect_error(asio::use_awaitable, error));
    }

    // Beast calls this back while a read is in progress, so pongs are reported only if someone
    // keeps reading. The payload view ends with the call and is therefore copied. Setting a new
    // callback replaces the earlier one.
    void on_pong(std::function<void(std::string)> received) override {
        m_socket.control_callback(
            [received = std::move(received)](websocket::frame_type kind, boost::beast::string_view payload) {
                if (kind == websocket::frame_type::pong) {
                    received(std::string(payload));
                }
            });
    }

private:
    websocket::stream<TlsStream&> m_socket;
};

// "/huddle/<room>/audio" with a room of at least one character.
bool is_audio_target(std::string_view target) {
    constexpr std::string_view prefix = "/huddle/";
    constexpr std::string_view suffix = "/audio";
    // The size test also stops the two parts from sharing a slash: "/huddle/audio" has 13
    // characters and matches both ends, but more than 8 + 6 = 14 are needed. "/huddle/a/audio" has
    // 15 and passes.
    return target.size() > prefix.size() + suffix.size() && target.starts_with(prefix) &&
           target.ends_with(suffix);
}

// Lets a script's own framing header take the place of the one head_text would add.
bool lists_header(const std::vector<HttpHeader>& headers, std::string_view name) {
    return platform::net::first_header_value(headers, name).has_value();
}

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Builds the status line and headers up to the blank line. The length comes from the declared
// length first, then the generated length, then the body's real size, so a reply can announce more
// or less than it sends: declaring 100 with the body "abc" gives "Content-Length: 100" and three
// bytes.
std::string head_text(const ScriptedReply& reply) {
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " ";
    text.append(reason_phrase(reply.status)).append("\r\n");
    for (const HttpHeader& header : reply.headers) {
        text.append(header.name).append(": ").append(header.value).append("\r\n");
    }
    if (reply.framing == ScriptedReply::Framing::Chunked) {
        if (!lists_header(reply.headers, "transfer-encoding")) {
            text.append("Transfer-Encoding: chunked\r\n");
        }
    } else if (!lists_header(reply.headers, "content-length")) {
        const std::uint64_t length =
            reply.declared_length.value_or(reply.generated ? reply.generated->length : reply.body.size());
        text.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    }
    text.append("\r\n");
    return text;
}

// Frames the first `size` bytes of the body, or all of it if it is shorter. With chunks of 4,
// "hello world" becomes pieces of 4, 4 and 3 bytes, each behind its size in hex, and then the
// closing zero chunk.
std::string framed_body(const ScriptedReply& reply, std::size_t size) {
    const std::string_view body = std::string_view(reply.body).substr(0, size);
    if (reply.framing == ScriptedReply::Framing::ContentLength) {
        return std::string(body);
    }
    std::string text;
    // A chunk size of zero would never move the offset on, so it counts as one.
    const std::size_t chunk = std::max<std::size_t>(reply.chunk_size, 1);
    for (std::size_t offset = 0; offset < body.size(); offset += chunk) {
        const std::string_view piece = body.substr(offset, chunk);
        char size_text[32];
        std::snprintf(size_text, sizeof size_text, "%zx\r\n", piece.size());
        text.append(size_text).append(piece).append("\r\n");
    }
    // The zero chunk marks a complete body. A partial send leaves it out, so the client can tell
    // that the body was cut.
    if (size == reply.body.size()) {
        text.append("0\r\n\r\n");
    }
    return text;
}

bool is_publish(const RecordedRequest& request) {
    return request.method == "POST" && request.target == "/events";
}

// A reply that is cut, stalled or held does not count, even with status 200, so answer_http does
// not store the event for it.
bool is_successful_answer(const ScriptedReply& reply) {
    return reply.status >= 200 && reply.status <= 299 && reply.behaviour == ScriptedReply::Behaviour::Answer;
}

// The receipt of a publish the test asked the relay to refuse.
ScriptedReply publish_refusal_reply(const RecordedRequest& request, const std::string& reason) {
    const auto event = json::parse(request.body);
    // A body that is not JSON is still refused, with an empty event id in the receipt.
    return publish_receipt_reply(403, event ? published_event_id(*event) : "", false, "blocked: " + reason);
}

}  // namespace

// Gives the first value when a header is repeated, as a copy that does not depend on this
// request's lifetime.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const auto value = platform::net::first_header_value(headers, name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// The base of most other builders. An empty content type adds no Content-Type header at all, which
// redirect relies on.
ScriptedReply ScriptedReply::with_body(std::uint16_t status, std::string body, std::string content_type) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    if (!content_type.empty()) {
        reply.headers.push_back({"Content-Type", std::move(content_type)});
    }
    return reply;
}

// Holds just the length and the pattern, so a huge body costs little memory. A length of 10 with
// the pattern "abc" is sent as "abcabcabca".
ScriptedReply ScriptedReply::generated_body(std::uint64_t length, std::string pattern,
                                            std::string content_type) {
    ScriptedReply reply = with_body(200, "", std::move(content_type));
    reply.generated = GeneratedBody{.length = length, .pattern = std::move(pattern)};
    return reply;
}

ScriptedReply ScriptedReply::chunked(std::uint16_t status, std::string body, std::size_t chunk_size) {
    ScriptedReply reply = with_body(status, std::move(body));
    reply.framing = Framing::Chunked;
    reply.chunk_size = chunk_size;
    return reply;
}

// The head still announces the whole body. With 10 bytes and `sent` 4, the client reads
// "Content-Length: 10", gets 4 bytes, and then the connection closes.
ScriptedReply ScriptedReply::cut_midway(std::string body, std::size_t sent) {
    ScriptedReply reply = with_body(200, std::move(body));
    reply.behaviour = Behaviour::CloseMidway;
    reply.body_bytes_sent = sent;
    return reply;
}

// With more declared than the body holds, the client is left waiting for bytes that are not sent,
// as the connection is not closed for it.
ScriptedReply ScriptedReply::declaring_length(std::uint64_t declared, std::string body) {
    ScriptedReply reply = with_body(200, std::move(body));
    reply.declared_length = declared;
    return reply;
}

ScriptedReply ScriptedReply::redirect(std::uint16_t status, std::string location) {
    ScriptedReply reply = with_body(status, "", "");
    reply.headers.push_back({"Location", std::move(location)});
    return reply;
}

ScriptedReply ScriptedReply::never_answer() {
    ScriptedReply reply;
    reply.behaviour = Behaviour::NeverAnswer;
    return reply;
}

// Like cut_midway, but the connection stays open and silent after the first `sent` bytes, so the
// client has to give up by itself.
ScriptedReply ScriptedReply::stall_after_head(std::string body, std::size_t sent) {
    ScriptedReply reply = with_body(200, std::move(body));
    reply.behaviour = Behaviour::StallAfterHead;
    reply.body_bytes_sent = sent;
    return reply;
}

ScriptedReply ScriptedReply::close_without_answer() {
    ScriptedReply reply;
    reply.behaviour = Behaviour::CloseWithoutAnswer;
    return reply;
}

// Sends the first `sent` bytes, waits for release_held_replies, and then sends the rest, after
// which the connection can serve further requests.
ScriptedReply ScriptedReply::hold_midway(std::string body, std::size_t sent) {
    ScriptedReply reply = with_body(200, std::move(body));
    reply.behaviour = Behaviour::HoldMidway;
    reply.body_bytes_sent = sent;
    return reply;
}

// Owns the listener, the TLS context and the one thread that runs all the connections. Public
// methods are called from test threads: they either lock m_mutex for a short moment or post work
// to the io_context. Since a single thread runs the coroutines, the members marked as its own need
// no lock, but blocking that thread stalls each connection at once.
class TestRelay::Server {
public:
    Server(const TestCertificates& certificates, const TlsOffer& offer, std::uint16_t port)
        : m_authority_pem(certificates.authority_pem),
          m_server_certificate_pem(certificates.server_certificate_pem),
          m_tls(asio::ssl::context::tls_server),
          m_acceptor(m_io),
          m_default_reply(ScriptedReply::with_body(200, "{}")) {
        // Failures here and below throw, and TestRelay::start turns them into an error text. The
        // thread is started last, so a throwing constructor never leaves a running thread behind.
        m_tls.use_certificate_chain(asio::buffer(certificates.server_certificate_pem));
        m_tls.use_private_key(asio::buffer(certificates.server_key_pem), asio::ssl::context::pem);
        SSL_CTX* handle = m_tls.native_handle();
        SSL_CTX_set_alpn_select_cb(handle, &Server::note_offered_protocols, this);
        // Each setting is applied only if the offer asks for it. The cipher list concerns TLS 1.2
        // and below; TLS 1.3 suites are left as they are.
        if ((offer.tls12_only && SSL_CTX_set_max_proto_version(handle, TLS1_2_VERSION) != 1) ||
            (offer.tls12_ciphers && SSL_CTX_set_cipher_list(handle, offer.tls12_ciphers->c_str()) != 1) ||
            (offer.groups && SSL_CTX_set1_groups_list(handle, offer.groups->c_str()) != 1)) {
            throw std::runtime_error("the TLS offer is not one OpenSSL takes");
        }
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
        m_acceptor.open(endpoint.protocol());
        // Lets a relay take a fixed port again while connections of an earlier one on that port
        // still linger in the system.
        m_acceptor.set_option(asio::socket_base::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
        // Port 0 lets the system choose, so the real number is read back from the listener. It is
        // set before the thread starts and not changed after that, so reading it needs no lock.
        m_port = m_acceptor.local_endpoint().port();
        // Queued before run() starts, because run() returns at once when it has no work.
        asio::co_spawn(m_io, accept_connections(), asio::detached);
        m_thread = std::thread([this] { m_io.run(); });
    }

    // Stops without finishing replies in progress. The join must come before the members go, since
    // the thread uses them; the suspended coroutines are then destroyed along with the io_context.
    ~Server() {
        m_io.stop();
        m_thread.join();
    }

    std::uint16_t port() const { return m_port; }
    const std::string& authority_pem() const { return m_authority_pem; }
    const std::string& server_certificate_pem() const { return m_server_certificate_pem; }

    void enqueue(ScriptedReply reply) {
        const std::lock_guard lock(m_mutex);
        m_replies.push_back(std::move(reply));
    }

    // Serves one request whose target equals this one exactly, query included, ahead of the
    // general queue.
    void enqueue_for(std::string target, ScriptedReply reply) {
        const std::lock_guard lock(m_mutex);
        m_target_replies.emplace_back(std::move(target), std::move(reply));
    }

    void set_default_reply(ScriptedReply reply) {
        const std::lock_guard lock(m_mutex);
        m_default_reply = std::move(reply);
    }

    void set_responder(RelayResponder responder) {
        const std::lock_guard lock(m_mutex);
        m_responder = std::move(responder);
    }

    // Affects connections accepted from now on. Those already held stay silent even after this is
    // switched off.
    void stall_handshakes(bool stall) {
        const std::lock_guard lock(m_mutex);
        m_stall_handshakes = stall;
    }

    // Returns before the change has taken effect, as the work is posted. The listener stays open
    // while the relay is down: new connections are accepted and closed at once, without being
    // counted.
    void set_down(bool down) {
        asio::post(m_io, [this, down] {
            m_down = down;
            if (!down) {
                return;
            }
            // The set is emptied first; each connection's OpenSocket later erases an entry that is
            // no longer there, which does nothing. Closing a socket fails its pending read or
            // write, and that ends its coroutine.
            for (Socket* socket : std::exchange(m_open_sockets, {})) {
                boost::system::error_code error;
                socket->shutdown(Socket::shutdown_both, error);
                socket->close(error);
            }
        });
    }

    void release_held_replies() {
        asio::post(m_io, [this] {
            // Stays set, so replies that reach their hold later go straight on.
            m_holds_released = true;
            for (asio::steady_timer* hold : m_holds) {
                // Cancelling only queues the wake-up; the waiting coroutines resume after this
                // handler returns. The list is thus cleared before any of the timers it points to
                // is destroyed.
                hold->cancel();
            }
            m_holds.clear();
        });
    }

    std::vector<RecordedRequest> requests() const {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Returns everything recorded so far, also after a timeout, so the caller must check the size:
    // it may be fewer than `count`, or more.
    std::vector<RecordedRequest> wait_for_requests(std::size_t count,
                                                   std::chrono::milliseconds timeout) const {
        std::unique_lock lock(m_mutex);
        m_request_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
        return m_requests;
    }

    std::size_t connections_accepted() const {
        const std::lock_guard lock(m_mutex);
        return m_connections;
    }

    AudioScripts& audio() const { return m_audio; }
    NostrRelayState& nostr() { return m_nostr; }

    // Accepts an event on the relay's thread, where every accepted event is delivered.
    std::expected<void, std::string> publish(nlohmann::json event) {
        std::promise<std::expected<void, std::string>> accepted;
        auto answer = accepted.get_future();
        // Capturing locals by reference works because this function blocks until the promise is
        // set. For the same reason it must not be called on the relay's thread, which would then
        // wait for work that only it can run.
        asio::post(m_io, [this, &event, &accepted] { accepted.set_value(m_nostr.accept(event)); });
        return answer.get();
    }

    void set_websocket_peer(RelayWebSocketPeer peer) {
        const std::lock_guard lock(m_mutex);
        m_websocket_peer = std::move(peer);
    }

    // Returns a copy taken under the lock, so a test can replace the peer while a connection is
    // still using the earlier one.
    RelayWebSocketPeer websocket_peer() const {
        const std::lock_guard lock(m_mutex);
        return m_websocket_peer;
    }

    void post(std::function<void()> work) { asio::post(m_io, std::move(work)); }

private:
    asio::awaitable<void> accept_connections() {
        for (;;) {
            boost::system::error_code error;
            Socket socket =
                co_await m_acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
            // An accept error ends the loop for good; no further connection is taken after it.
            if (error) {
                co_return;
            }
            if (m_down) {
                boost::system::error_code ignored;
                socket.close(ignored);
                continue;
            }
            std::size_t connection = 0;
            bool stall = false;
            {
                const std::lock_guard lock(m_mutex);
                // Numbers start at 1. The lock is confined to this block so that it is never held
                // across a suspension, and stalled connections are counted as well.
                connection = ++m_connections;
                stall = m_stall_handshakes;
            }
            if (stall) {
                // The TCP connection stands but the TLS handshake never begins, so the client
                // waits for its answer.
                asio::co_spawn(m_io, hold_silently(std::move(socket)), asio::detached);
            } else {
                asio::co_spawn(m_io, serve(std::move(socket), connection), asio::detached);
            }
        }
    }

    // Waits until the relay stops; the io_context's end destroys this frame and the socket.
    asio::awaitable<void> wait_forever() {
        asio::steady_timer timer(m_io, asio::steady_timer::time_point::max());
        boost::system::error_code error;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    }

    // Runs on the relay's thread, as does every touch of the holds.
    asio::awaitable<void> wait_for_release() {
        // Without this check a hold that starts after the release would wait for ever.
        if (m_holds_released) {
            co_return;
        }
        asio::steady_timer hold(m_io, asio::steady_timer::time_point::max());
        // The pointer stays good because the timer lives in this frame, which cannot end before
        // the timer is cancelled or the relay stops.
        m_holds.push_back(&hold);
        boost::system::error_code error;
        co_await hold.async_wait(asio::redirect_error(asio::use_awaitable, error));
    }

    asio::awaitable<void> hold_silently(Socket socket) {
        // The socket is a by-value parameter, so this suspended frame is what keeps the connection
        // open.
        co_await wait_forever();
        socket.close();
    }

    // Picks a reply in a fixed order: one for this target, the next in the queue, the responder,
    // the default. With B queued for "/x" and A in the queue, "/y" gets A and "/x" gets B,
    // whichever comes first. Queued replies are used up; the responder and the default stay.
    ScriptedReply next_reply(const RecordedRequest& request) {
        RelayResponder responder;
        {
            const std::lock_guard lock(m_mutex);
            // Searched from the front, so several replies for one target are given out in the
            // order they were added.
            for (auto entry = m_target_replies.begin(); entry != m_target_replies.end(); ++entry) {
                if (entry->first == request.target) {
                    ScriptedReply reply = std::move(entry->second);
                    m_target_replies.erase(entry);
                    return reply;
                }
            }
            if (!m_replies.empty()) {
                ScriptedReply reply = std::move(m_replies.front());
                m_replies.pop_front();
                return reply;
            }
            if (!m_responder) {
                return m_default_reply;
            }
            responder = m_responder;
        }
        // Outside the lock: the responder may read what the relay recorded.
        return responder(request);
    }

    // The scripted answer; a publish the test refuses is refused first, and a published event
    // that is answered with success is stored and delivered to the subscriptions.
    ScriptedReply answer_http(const RecordedRequest& request) {
        if (is_publish(request)) {
            const auto event = json::parse(request.body);
            // Asked before next_reply, so a refused publish uses up none of the queued replies. A
            // body that does not parse is passed on as a null value.
            if (auto refusal = m_nostr.take_publish_refusal(event ? *event : nlohmann::json())) {
                return publish_refusal_reply(request, *refusal);
            }
        }
        ScriptedReply reply = next_reply(request);
        if (is_publish(request) && is_successful_answer(reply)) {
            if (const auto event = json::parse(request.body)) {
                // Runs before the answer is written, so an accepted event is already stored when
                // the client reads its reply. The result is dropped: the scripted reply goes out
                // whatever the store says.
                static_cast<void>(m_nostr.accept(*event));
            }
        }
        return reply;
    }

    // Called on the relay's thread during a handshake; what was offered is taken once it ends.
    static int note_offered_protocols(SSL* connection, const unsigned char**, unsigned char*,
                                      const unsigned char* offered, unsigned int length, void* server) {
        std::vector<std::string> protocols;
        // The list is a row of names, each behind one length byte. For 2 "h2" 8 "http/1.1" the
        // length is 12: the first name moves the position to 3, the second to 12, and the loop
        // ends.
        for (unsigned int position = 0; position < length;) {
            const unsigned int size = offered[position];
            // An entry that would run past the end stops the walk, and the names read before it
            // are kept.
            if (position + 1 + size > length) {
                break;
            }
            protocols.emplace_back(reinterpret_cast<const char*>(offered + position + 1), size);
            position += 1 + size;
        }
        // Keyed by connection because handshakes of several clients can overlap on this thread. A
        // client that offers no protocols never triggers the callback and so has no entry.
        static_cast<Server*>(server)->m_offered_protocols[connection] = std::move(protocols);
        // The handshake goes on with no protocol chosen, which leaves the client on HTTP/1.1, the
        // protocol spoken here.
        return SSL_TLSEXT_ERR_NOACK;
    }

    RecordedRequest record(const http::request<http::string_body>& request, std::size_t connection,
                           const std::vector<std::string>& offered_protocols) {
        RecordedRequest recorded;
        recorded.version = request.version();
        recorded.offered_protocols = offered_protocols;
        recorded.method = std::string(request.method_string());
        recorded.target = std::string(request.target());
        for (const auto& field : request) {
            // Headers keep their order, their spelling and their repeats, so tests can check them
            // as sent.
            recorded.headers.push_back({std::string(field.name_string()), std::string(field.value())});
        }
        recorded.body = request.body();
        recorded.connection = connection;
        {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(recorded);
        }
        // Notified after the lock is released, so a woken waiter can take it at once.
        m_request_arrived.notify_all();
        return recorded;
    }

    // Forgets a served connection when its frame ends.
    struct OpenSocket {
        std::set<Socket*>& open;
        Socket* socket;
        ~OpenSocket() { open.erase(socket); }
    };

    // Serves one connection from handshake to close. Requests are handled strictly one after
    // another; each is recorded before its reply is chosen, so a test can wait for a request that
    // will never be answered. An upgrade takes over the connection for good and is not added to
    // the recorded requests.
    asio::awaitable<void> serve(Socket socket, std::size_t connection) {
        TlsStream stream(std::move(socket), m_tls);
        m_open_sockets.insert(&stream.next_layer());
        // Declared after the stream and so destroyed before it: the set never keeps a pointer to a
        // socket that is gone, whichever co_return is taken.
        const OpenSocket served{m_open_sockets, &stream.next_layer()};
        boost::system::error_code error;
        co_await stream.async_handshake(asio::ssl::stream_base::server,
                                        asio::redirect_error(asio::use_awaitable, error));
        std::vector<std::string> offered_protocols;
        // Taken out before the error check. An entry left by a failed handshake could be picked up
        // by a later connection whose SSL object gets the same address.
        if (auto noted = m_offered_protocols.extract(stream.native_handle())) {
            offered_protocols = std::move(noted.mapped());
        }
        if (error) {
            co_return;
        }
        // Shared by all requests of the connection, because a read may already have fetched the
        // start of the next one.
        boost::beast::flat_buffer buffer;
        for (;;) {
            // A parser handles a single message, so each request needs a new one.
            http::request_parser<http::string_body> parser;
            parser.body_limit(request_body_limit);
            co_await http::async_read(stream, buffer, parser,
                                      asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                co_return;
            }
            const http::request<http::string_body> request = parser.release();
            // Comes before the general upgrade case, which would otherwise hand audio connections
            // to the test's peer or to Nostr.
            if (websocket::is_upgrade(request) && is_audio_target(request.target())) {
                co_await serve_audio(stream, request);
                co_return;
            }
            if (websocket::is_upgrade(request)) {
                PeerWebSocket socket(stream);
                if (co_await socket.accept(request)) {
                    co_await serve_websocket(std::string(request.target()), socket);
                }
                co_return;
            }
            const RecordedRequest recorded = record(request, connection, offered_protocols);
            const ScriptedReply reply = answer_http(recorded);
            if (reply.behaviour == ScriptedReply::Behaviour::NeverAnswer) {
                co_await wait_forever();
                co_return;
            }
            if (reply.behaviour == ScriptedReply::Behaviour::CloseWithoutAnswer) {
                // Closes the TCP socket directly, with no TLS closing message, so the client sees
                // the connection break off.
                stream.next_layer().shutdown(Socket::shutdown_both, error);
                stream.next_layer().close(error);
                co_return;
            }
            // Generated replies have their own sending loop, and the partial behaviours further
            // down do not apply to them.
            if (reply.generated) {
                if (!co_await send_generated(stream, reply) || !request.keep_alive()) {
                    co_return;
                }
                continue;
            }
            std::string bytes = head_text(reply);
            const bool partial = reply.behaviour != ScriptedReply::Behaviour::Answer;
            // The head describes the full reply while a partial one carries only its first bytes:
            // cut_midway("0123456789", 4) writes a length of 10 followed by "0123".
            bytes += framed_body(reply, partial ? reply.body_bytes_sent : reply.body.size());
            co_await asio::async_write(stream, asio::buffer(bytes),
                                       asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                co_return;
            }
            if (reply.behaviour == ScriptedReply::Behaviour::StallAfterHead) {
                co_await wait_forever();
                co_return;
            }
            if (reply.behaviour == ScriptedReply::Behaviour::HoldMidway) {
                co_await wait_for_release();
                // Held replies are framed by Content-Length, so the rest is the plain tail.
                const std::string rest =
                    reply.body.substr(std::min(reply.body_bytes_sent, reply.body.size()));
                co_await asio::async_write(stream, asio::buffer(rest),
                                           asio::redirect_error(asio::use_awaitable, error));
                if (error) {
                    co_return;
                }
            }
            if (reply.behaviour == ScriptedReply::Behaviour::CloseMidway) {
                stream.next_layer().shutdown(Socket::shutdown_both, error);
                stream.next_layer().close(error);
                co_return;
            }
            // The client asked for no further requests, so the frame ends and the socket closes
            // with it.
            if (!request.keep_alive()) {
                co_return;
            }
        }
    }

    // The peer a test attached serves an upgrade; without one the relay speaks Nostr on it.
    asio::awaitable<void> serve_websocket(std::string target, RelayWebSocket& socket) {
        if (RelayWebSocketPeer peer = websocket_peer()) {
            co_await peer(std::move(target), socket);
            co_return;
        }
        co_await serve_nostr_connection(socket, m_nostr, "wss://127.0.0.1:" + std::to_string(m_port));
    }

    // Sends the head and then the generated body a piece at a time; false once the client has gone.
    asio::awaitable<bool> send_generated(TlsStream& stream, const ScriptedReply& reply) {
        constexpr std::size_t piece_size = 1'048'576;
        const std::string& pattern = reply.generated->pattern;
        std::string repeated;
        // Long enough that a full piece can start at any offset within the pattern. An empty
        // pattern leaves this empty, so the loop below is skipped, along with its division by the
        // pattern's size, and only the head goes out.
        while (!pattern.empty() && repeated.size() < piece_size + pattern.size()) {
            repeated += pattern;
        }
        boost::system::error_code error;
        const std::string head = head_text(reply);
        co_await asio::async_write(stream, asio::buffer(head),
                                   asio::redirect_error(asio::use_awaitable, error));
        std::uint64_t sent = 0;
        while (!error && sent < reply.generated->length && !repeated.empty()) {
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, reply.generated->length - sent));
            // Keeps the pattern unbroken across pieces. With "abc", the first 1,048,576 bytes end
            // on "a" (the remainder by 3 is 1), so the next piece starts at offset 1, on "b".
            const std::size_t offset = static_cast<std::size_t>(sent % pattern.size());
            // Waits until the piece has been handed to the system, so a slow client holds the loop
            // back instead of filling memory.
            co_await asio::async_write(stream, asio::buffer(repeated.data() + offset, size),
                                       asio::redirect_error(asio::use_awaitable, error));
            sent += size;
        }
        co_return !error;
    }

    // Reads one message and records it; false once the client has gone. (A member function rather
    // than a lambda: g++ 12 mishandles the captures of lambda coroutines.)
    asio::awaitable<bool> read_audio_message(websocket::stream<TlsStream&>& socket,
                                             boost::beast::flat_buffer& buffer, std::size_t connection) {
        boost::system::error_code error;
        const std::size_t size =
            co_await socket.async_read(buffer, asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            co_return false;
        }
        const auto data = buffer.data();
        std::string message(static_cast<const char*>(data.data()), size);
        // The caller uses the same buffer for every read, and the next message would otherwise be
        // appended to this one.
        buffer.consume(size);
        const bool text = socket.got_text();
        m_audio.record(connection,
                       {text ? AudioFrame::Kind::Text : AudioFrame::Kind::Binary, std::move(message)});
        co_return true;
    }

    // Sends what the test feeds, and a ping after five quiet seconds so that the client never
    // finds the relay silent, until a send fails. Reads nothing: the client's frames wait unread.
    asio::awaitable<void> follow_feed(websocket::stream<TlsStream&>& socket) {
        const auto executor = co_await asio::this_coro::executor;
        asio::steady_timer pause(executor);
        auto quiet_since = std::chrono::steady_clock::now();
        for (;;) {
            boost::system::error_code error;
            // Bound to the error declared in this round, so each round judges only its own
            // operation.
            auto token = asio::redirect_error(asio::use_awaitable, error);
            // Fed text goes before the ping check, and both writes restart the five seconds.
            if (std::optional<std::string> text = m_audio.take_fed()) {
                socket.text(true);
                co_await socket.async_write(asio::buffer(*text), token);
                quiet_since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(5)) {
                co_await socket.async_ping(websocket::ping_data(), token);
                quiet_since = std::chrono::steady_clock::now();
            } else {
                // The feed is polled: with nothing to send, the loop looks again after 20 ms,
                // which bounds the delay of fed text and leaves the thread free in between.
                pause.expires_after(std::chrono::milliseconds(20));
                co_await pause.async_wait(token);
            }
            if (error) {
                co_return;
            }
        }
    }

    // Plays one audio connection by the next script, recording what the client sends.
    asio::awaitable<void> serve_audio(TlsStream& stream, const http::request<http::string_body>& request) {
        std::vector<std::string> headers;
        for (const auto& field : request) {
            std::string name(field.name_string());
            // Names are lowered so that tests can compare lines like "name: value" without caring
            // for the client's spelling. The unsigned parameter keeps tolower within its allowed
            // range.
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            headers.push_back(name + ": " + std::string(field.value()));
        }
        // The script is taken and the connection opened before the handshake is decided, so
        // stalled and refused attempts use up a script and appear in the records too.
        const AudioScript script = m_audio.next();
        const std::size_t connection = m_audio.open(std::string(request.target()), std::move(headers));
        boost::system::error_code error;
        // The token refers to `error`, so each operation below overwrites it with its own result.
        auto token = asio::redirect_error(asio::use_awaitable, error);
        if (script.handshake == AudioScript::Handshake::Stall) {
            co_await wait_forever();
            co_return;
        }
        if (script.handshake == AudioScript::Handshake::Refuse) {
            http::response<http::string_body> refusal{static_cast<http::status>(script.refusal_status), 11};
            refusal.body() = "refused";
            // Sets the Content-Length from the body, so it has to follow the body's assignment.
            refusal.prepare_payload();
            refusal.keep_alive(false);
            co_await http::async_write(stream, refusal, token);
            m_audio.end(connection);
            co_return;
        }
        websocket::stream<TlsStream&> socket(stream);
        // Set before the accept so that no control frame is missed. It captures the socket by
        // reference, which holds because both live in this frame, and it runs only while the
        // socket is being read.
        socket.control_callback(
            [this, connection, &socket](websocket::frame_type kind, boost::beast::string_view payload) {
                const auto frame_kind = kind == websocket::frame_type::ping   ? AudioFrame::Kind::Ping
                                        : kind == websocket::frame_type::pong ? AudioFrame::Kind::Pong
                                                                              : AudioFrame::Kind::Close;
                // A close is recorded as its code in decimal, so a normal closure reads "1000";
                // pings and pongs keep their payload.
                const std::string recorded = frame_kind == AudioFrame::Kind::Close
                                                 ? std::to_string(socket.reason().code)
                                                 : std::string(payload);
                m_audio.record(connection, {frame_kind, recorded});
            });
        co_await socket.async_accept(request, token);
        if (error) {
            m_audio.end(connection);
            co_return;
        }
        boost::beast::flat_buffer buffer;
        std::vector<AudioStep> steps = script.steps;
        // A script that runs out goes on reading and recording until the client leaves, instead of
        // dropping the connection after its last step.
        steps.push_back(AudioStep::read_on());
        for (const AudioStep& step : steps) {
            // An if chain rather than a switch: g++ 12 miscompiles co_await inside switch cases.
            const AudioStep::Action action = step.action;
            if (action == AudioStep::Action::SendText || action == AudioStep::Action::SendBinary) {
                socket.text(action == AudioStep::Action::SendText);
                co_await socket.async_write(asio::buffer(step.payload), token);
            } else if (action == AudioStep::Action::SendPing) {
                co_await socket.async_ping(websocket::ping_data(step.payload), token);
            } else if (action == AudioStep::Action::AwaitText) {
                // Control frames are recorded while a read runs, so the last record is the message.
                for (;;) {
                    const bool read = co_await read_audio_message(socket, buffer, connection);
                    // Binary messages that arrive first are recorded and passed over. If the
                    // client has gone, only this inner loop ends: the read's error stays inside
                    // read_audio_message, and the next step finds out for itself.
                    if (!read || m_audio.last_kind(connection) == AudioFrame::Kind::Text) {
                        break;
                    }
                }
            } else if (action == AudioStep::Action::ReadOn) {
                for (;;) {
                    const bool read = co_await read_audio_message(socket, buffer, connection);
                    if (!read) {
                        break;
                    }
                }
                // Reading ends only when the client has gone, so any steps after this one are not
                // played.
                break;
            } else if (action == AudioStep::Action::Hold) {
                // Never resumes, so the connection stays open unread and its record is not marked
                // as ended.
                co_await wait_forever();
            } else if (action == AudioStep::Action::FollowFeed) {
                co_await follow_feed(socket);
                break;
            } else if (action == AudioStep::Action::FloodBinary) {
                socket.binary(true);
                // Runs until a write fails. A client that stops reading makes the write wait
                // rather than fail, once the buffers between them are full.
                while (!error) {
                    co_await socket.async_write(asio::buffer(step.payload), token);
                }
            } else if (action == AudioStep::Action::FloodPings) {
                // The socket's buffers stay as they are. One cut below the window this end has
                // already advertised makes the system drop the client's segments inside that
                // window, and with them the acknowledgements of our pings that they carry: both
                // directions then fall into retransmission back-off, and the pongs never pile up.
                while (!error) {
                    co_await socket.async_ping(websocket::ping_data(step.payload), token);
                }
            } else {
                // Sends the close frame and waits for the client's own; messages that arrive
                // meanwhile are discarded, not recorded.
                co_await socket.async_close(websocket::close_code::normal, token);
                break;
            }
            if (error) {
                break;
            }
        }
        m_audio.end(connection);
    }

    std::string m_authority_pem;
    std::string m_server_certificate_pem;
    // Before the io_context, so that they outlive the connections' frames.
    NostrRelayState m_nostr;
    // The connections being served, and whether the relay is down; touched on its thread only.
    std::set<Socket*> m_open_sockets;
    // A plain bool is enough: set_down changes it in posted work, and the accept loop reads it on
    // the same thread.
    bool m_down = false;
    // Members are destroyed in reverse order, so whatever a connection's frame touches while being
    // destroyed must be declared above this line.
    asio::io_context m_io;
    asio::ssl::context m_tls;
    // Touched on the relay's thread only.
    std::map<SSL*, std::vector<std::string>> m_offered_protocols;
    asio::ip::tcp::acceptor m_acceptor;
    std::uint16_t m_port = 0;
    std::thread m_thread;

    // Guards the scripted replies, the responder, the WebSocket peer, the stall flag, the recorded
    // requests and the connection count. It is mutable so that const readers can lock it.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_request_arrived;
    std::deque<ScriptedReply> m_replies;
    std::deque<std::pair<std::string, ScriptedReply>> m_target_replies;
    ScriptedReply m_default_reply;
    RelayResponder m_responder;
    RelayWebSocketPeer m_websocket_peer;
    bool m_stall_handshakes = false;
    // Touched on the relay's thread only.
    bool m_holds_released = false;
    // Points to timers inside suspended coroutines; the entries are not owned here.
    std::vector<asio::steady_timer*> m_holds;
    std::vector<RecordedRequest> m_requests;
    std::size_t m_connections = 0;
    mutable AudioScripts m_audio;
};

std::expected<std::unique_ptr<TestRelay>, std::string> TestRelay::start(
    const std::vector<std::string>& further_host_names) {
    auto certificates = make_test_certificates(further_host_names);
    if (!certificates) {
        return std::unexpected(certificates.error());
    }
    return start(*certificates);
}

std::expected<std::unique_ptr<TestRelay>, std::string> TestRelay::start(
    const TestCertificates& certificates) {
    return start(certificates, TlsOffer{});
}

std::expected<std::unique_ptr<TestRelay>, std::string> TestRelay::start(const TestCertificates& certificates,
                                                                        const TlsOffer& offer) {
    return start(certificates, offer, 0);
}

// The shorter overloads end here. Port 0 takes a free port; a given port lets a relay come back
// where an earlier one was. A port in use or a refused TLS offer comes back as an error text.
std::expected<std::unique_ptr<TestRelay>, std::string> TestRelay::start(const TestCertificates& certificates,
                                                                        const TlsOffer& offer,
                                                                        std::uint16_t port) {
    try {
        return std::unique_ptr<TestRelay>(new TestRelay(std::make_unique<Server>(certificates, offer, port)));
    } catch (const std::exception& error) {
        return std::unexpected(std::string("Could not start the test relay: ") + error.what());
    }
}

TestRelay::TestRelay(std::unique_ptr<Server> server) : m_server(std::move(server)) {}
// Defined here, where Server is a complete type, because destroying the unique_ptr needs its
// destructor.
TestRelay::~TestRelay() = default;

std::string TestRelay::origin() const {
    return "https://127.0.0.1:" + std::to_string(port()) + "/";
}

std::string TestRelay::websocket_url() const {
    return "wss://127.0.0.1:" + std::to_string(port()) + "/";
}

// The path must bring its own leading slash: none is put between the port and it.
std::string TestRelay::url(std::string_view path_and_query) const {
    return "https://127.0.0.1:" + std::to_string(port()) + std::string(path_and_query);
}

std::uint16_t TestRelay::port() const {
    return m_server->port();
}
const std::string& TestRelay::certificate_authority_pem() const {
    return m_server->authority_pem();
}
const std::string& TestRelay::server_certificate_pem() const {
    return m_server->server_certificate_pem();
}
void TestRelay::enqueue(ScriptedReply reply) {
    m_server->enqueue(std::move(reply));
}
void TestRelay::enqueue_for(std::string target, ScriptedReply reply) {
    m_server->enqueue_for(std::move(target), std::move(reply));
}
void TestRelay::set_default_reply(ScriptedReply reply) {
    m_server->set_default_reply(std::move(reply));
}
void TestRelay::set_responder(RelayResponder responder) {
    m_server->set_responder(std::move(responder));
}
void TestRelay::stall_handshakes(bool stall) {
    m_server->stall_handshakes(stall);
}
void TestRelay::release_held_replies() {
    m_server->release_held_replies();
}
std::vector<RecordedRequest> TestRelay::requests() const {
    return m_server->requests();
}
std::vector<RecordedRequest> TestRelay::wait_for_requests(std::size_t count,
                                                          std::chrono::milliseconds timeout) const {
    return m_server->wait_for_requests(count, timeout);
}
std::size_t TestRelay::connections_accepted() const {
    return m_server->connections_accepted();
}
// Blocks until the relay's thread has taken the event; code already on that thread must use
// accept_on_relay_thread.
std::expected<void, std::string> TestRelay::publish(nlohmann::json event) {
    return m_server->publish(std::move(event));
}
// For callers already on the relay's thread, such as a responder or posted work. It calls the
// store directly, where publish would wait for itself.
std::expected<void, std::string> TestRelay::accept_on_relay_thread(const nlohmann::json& event) {
    return m_server->nostr().accept(event);
}

std::vector<nlohmann::json> TestRelay::stored_events() const {
    return m_server->nostr().stored_events();
}
std::vector<nlohmann::json> TestRelay::query(const std::vector<nlohmann::json>& filters) const {
    return m_server->nostr().query(filters);
}
bool TestRelay::wait_for_subscriptions(std::size_t count, std::chrono::milliseconds timeout) const {
    return m_server->nostr().wait_for_subscriptions(count, timeout);
}
void TestRelay::require_authentication(bool required) {
    m_server->nostr().set_require_authentication(required);
}
void TestRelay::refuse_next_publish(std::string reason, std::optional<std::uint64_t> kind) {
    m_server->nostr().refuse_next_publish(std::move(reason), kind);
}
void TestRelay::set_down(bool down) {
    m_server->set_down(down);
}
void TestRelay::refuse_next_older_page(std::string reason) {
    m_server->nostr().refuse_next_older_page(std::move(reason));
}
void TestRelay::set_websocket_peer(RelayWebSocketPeer peer) {
    m_server->set_websocket_peer(std::move(peer));
}
// The work runs between the steps of the connections' coroutines, so it should be short and must
// not wait for something the relay itself has to do.
void TestRelay::post(std::function<void()> work) {
    m_server->post(std::move(work));
}
void TestRelay::enqueue_audio(AudioScript script) {
    m_server->audio().enqueue(std::move(script));
}
void TestRelay::feed_audio(std::string text) {
    m_server->audio().feed(std::move(text));
}
std::vector<AudioConnectionRecord> TestRelay::audio_connections() const {
    return m_server->audio().connections();
}
bool TestRelay::wait_for_audio(const std::function<bool(const std::vector<AudioConnectionRecord>&)>& done,
                               std::chrono::milliseconds timeout) const {
    return m_server->audio().wait_until(done, timeout);
}

}  // namespace zuvo::testing
