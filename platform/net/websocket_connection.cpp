#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <mutex>

#include "platform/net/websocket_client.hpp"
#include "platform/net/websocket_tls.hpp"
#include "platform/wait_queue.hpp"

namespace zuvo::platform::net {
namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using SecureWebSocket = websocket::stream<asio::ssl::stream<tcp::socket>>;
using Strand = asio::strand<asio::any_io_executor>;

std::string error_words(const boost::system::error_code& error) {
    return error.message();
}

// The frames the background reader has taken, in order; `receive` hands them out.
class FrameQueue {
public:
    void push(WebSocketFrame frame) {
        std::int64_t pushed = 0;
        {
            const std::lock_guard lock(m_mutex);
            if (m_finished) {
                return;
            }
            m_finished = frame.kind == WebSocketFrameKind::Close || frame.kind == WebSocketFrameKind::Ended;
            m_frames.push_back(std::move(frame));
            pushed = ++m_pushed;
        }
        m_arrivals.release_through(pushed);
    }

    Task<void> ready() {
        std::int64_t next = 0;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_frames.empty() || m_finished) {
                co_return;
            }
            next = m_taken + 1;
        }
        co_await m_arrivals.wait_for_level(next);
    }

    Task<WebSocketFrame> take() {
        co_await ready();
        const std::lock_guard lock(m_mutex);
        if (m_frames.empty()) {
            co_return WebSocketFrame{};
        }
        ++m_taken;
        WebSocketFrame frame = std::move(m_frames.front());
        m_frames.pop_front();
        co_return frame;
    }

private:
    std::mutex m_mutex;
    std::deque<WebSocketFrame> m_frames;
    std::int64_t m_pushed = 0;
    std::int64_t m_taken = 0;
    bool m_finished = false;
    WaitQueue m_arrivals;
};

// The stream and what its reader shares with the connection; every operation on the stream
// runs on the strand.
struct SharedStream {
    SharedStream(Strand strand, asio::ssl::context& tls) : strand(strand), stream(strand, tls) {}

    Strand strand;
    SecureWebSocket stream;
    beast::flat_buffer buffer{websocket_buffer_size};
    FrameQueue frames;
};

Task<void> read_frames(std::shared_ptr<SharedStream> shared) {
    for (;;) {
        boost::system::error_code error;
        const std::size_t size = co_await shared->stream.async_read(
            shared->buffer, asio::redirect_error(asio::use_awaitable, error));
        if (error == websocket::error::closed) {
            shared->frames.push({WebSocketFrameKind::Close, {}});
            co_return;
        }
        if (error) {
            shared->frames.push({WebSocketFrameKind::Ended, {}});
            co_return;
        }
        const auto data = shared->buffer.data();
        std::string message(static_cast<const char*>(data.data()), size);
        shared->buffer.consume(size);
        const auto kind = shared->stream.got_text() ? WebSocketFrameKind::Text : WebSocketFrameKind::Binary;
        shared->frames.push({kind, std::move(message)});
    }
}

enum class SendKind { Text, Binary, Ping, Pong, Close };

Task<std::expected<void, std::string>> send_on_strand(std::shared_ptr<SharedStream> shared, SendKind kind,
                                                      std::string payload) {
    boost::system::error_code error;
    auto token = asio::redirect_error(asio::use_awaitable, error);
    // An if chain rather than a switch: g++ 12 miscompiles co_await inside switch cases.
    if (kind == SendKind::Text || kind == SendKind::Binary) {
        shared->stream.text(kind == SendKind::Text);
        co_await shared->stream.async_write(asio::buffer(payload), token);
    } else if (kind == SendKind::Ping) {
        co_await shared->stream.async_ping(websocket::ping_data(payload), token);
    } else if (kind == SendKind::Pong) {
        co_await shared->stream.async_pong(websocket::ping_data(payload), token);
    } else {
        co_await shared->stream.async_close(websocket::close_code::normal, token);
    }
    if (error) {
        co_return std::unexpected(error_words(error));
    }
    co_return std::expected<void, std::string>{};
}

class BeastWebSocketConnection final : public WebSocketConnection {
public:
    BeastWebSocketConnection(std::shared_ptr<SharedStream> shared, std::shared_ptr<const WebSocketTls> tls)
        : m_shared(std::move(shared)), m_tls(std::move(tls)) {}

    ~BeastWebSocketConnection() override {
        asio::post(m_shared->strand, [shared = m_shared] {
            boost::system::error_code ignored;
            beast::get_lowest_layer(shared->stream).close(ignored);
        });
    }

    Task<void> frame_ready() override { return m_shared->frames.ready(); }
    Task<WebSocketFrame> receive() override { return m_shared->frames.take(); }
    Task<std::expected<void, std::string>> send_text(std::string message) override {
        return send(SendKind::Text, std::move(message));
    }
    Task<std::expected<void, std::string>> send_binary(std::string message) override {
        return send(SendKind::Binary, std::move(message));
    }
    Task<std::expected<void, std::string>> send_ping(std::string payload) override {
        return send(SendKind::Ping, std::move(payload));
    }
    Task<std::expected<void, std::string>> send_pong(std::string payload) override {
        return send(SendKind::Pong, std::move(payload));
    }
    Task<std::expected<void, std::string>> send_close() override { return send(SendKind::Close, {}); }

private:
    Task<std::expected<void, std::string>> send(SendKind kind, std::string payload) {
        if (kind == SendKind::Ping || kind == SendKind::Pong) {
            if (payload.size() > websocket::ping_data::static_capacity) {
                co_return std::unexpected(std::string("control frame payload too large"));
            }
        }
        co_return co_await asio::co_spawn(
            m_shared->strand, send_on_strand(m_shared, kind, std::move(payload)), asio::use_awaitable);
    }

    std::shared_ptr<SharedStream> m_shared;
    // Keeps the configuration that the stream refers to alive with it.
    std::shared_ptr<const WebSocketTls> m_tls;
};

std::string bare_host(const url::Url& url) {
    std::string host = url.hostname();
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return host;
}

Task<std::expected<std::shared_ptr<SharedStream>, std::string>> open_stream(const url::Url& url,
                                                                            const WebSocketTls& tls) {
    const std::string host = bare_host(url);
    const std::string port = url.port().empty() ? std::string("443") : url.port();
    std::string target = url.pathname() + url.search();

    auto shared =
        std::make_shared<SharedStream>(asio::make_strand(co_await asio::this_coro::executor), tls.context());
    boost::system::error_code error;
    auto token = asio::redirect_error(asio::use_awaitable, error);

    tcp::resolver resolver(shared->strand);
    const auto endpoints = co_await resolver.async_resolve(host, port, token);
    if (error) {
        co_return std::unexpected(error_words(error));
    }
    co_await asio::async_connect(beast::get_lowest_layer(shared->stream), endpoints, token);
    if (error) {
        co_return std::unexpected(error_words(error));
    }

    auto& tls_stream = shared->stream.next_layer();
    boost::system::error_code not_an_address;
    asio::ip::make_address(host, not_an_address);
    if (not_an_address && SSL_set_tlsext_host_name(tls_stream.native_handle(), host.c_str()) != 1) {
        co_return std::unexpected(std::string("could not set the TLS server name"));
    }
    tls_stream.set_verify_mode(asio::ssl::verify_peer);
    tls_stream.set_verify_callback(asio::ssl::host_name_verification(host));
    co_await tls_stream.async_handshake(asio::ssl::stream_base::client, token);
    if (error) {
        co_return std::unexpected(error_words(error));
    }

    shared->stream.read_message_max(websocket_message_limit);
    shared->stream.write_buffer_bytes(websocket_buffer_size);
    shared->stream.control_callback(
        [weak = std::weak_ptr<SharedStream>(shared)](websocket::frame_type kind, beast::string_view payload) {
            auto owner = weak.lock();
            if (owner == nullptr || kind == websocket::frame_type::close) {
                return;
            }
            const auto frame_kind =
                kind == websocket::frame_type::ping ? WebSocketFrameKind::Ping : WebSocketFrameKind::Pong;
            owner->frames.push({frame_kind, std::string(payload)});
        });
    // The opening handshake carries only what RFC 6455 needs, not the library's User-Agent.
    shared->stream.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
    co_await shared->stream.async_handshake(url.host(), target, token);
    if (error) {
        co_return std::unexpected(error_words(error));
    }
    co_return shared;
}

}  // namespace

Task<std::expected<std::unique_ptr<WebSocketConnection>, std::string>> connect_websocket(
    const url::Url& url, std::shared_ptr<const WebSocketTls> tls) {
    auto opened = co_await open_stream(url, *tls);
    if (!opened) {
        co_return std::unexpected(std::move(opened.error()));
    }
    std::shared_ptr<SharedStream> shared = std::move(*opened);
    asio::co_spawn(shared->strand, read_frames(shared), asio::detached);
    co_return std::make_unique<BeastWebSocketConnection>(std::move(shared), std::move(tls));
}

}  // namespace zuvo::platform::net
