#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <system_error>

#include "app/relay/media/media_stores.hpp"
#include "platform/cancellation.hpp"
#include "platform/clock.hpp"

namespace zuvo::app::relay::media {

inline constexpr std::size_t stream_connections_at_once = 32;
inline constexpr std::chrono::seconds stream_head_time_limit{5};
inline constexpr std::chrono::milliseconds stream_accept_pause{100};
// Bytes after the head that a client may send while its answer runs.
inline constexpr std::size_t stream_client_bytes_after_head = 8'192;
inline constexpr std::size_t stream_token_bytes = 32;

// The loopback server that the page's audio and video elements play relay media from: one
// request per connection, at most 32 connections at once, every request under the token that
// only `base_url` carries. Dropping it (or `stop`) ends the server and every connection.
class MediaStreamServer {
public:
    MediaStreamServer(std::string base_url, platform::CancelSignal shutdown)
        : m_base_url(std::move(base_url)), m_shutdown(std::move(shutdown)) {}
    MediaStreamServer(const MediaStreamServer&) = delete;
    MediaStreamServer& operator=(const MediaStreamServer&) = delete;
    ~MediaStreamServer() { stop(); }

    // "http://127.0.0.1:<port>/<token>/"; holds the token, so it is never logged.
    [[nodiscard]] const std::string& base_url() const { return m_base_url; }
    void stop() const { m_shutdown.cancel(); }

private:
    std::string m_base_url;
    platform::CancelSignal m_shutdown;
};

// What the server serves from: the relay (the identity signs each fetch) through the
// process's media stores, and the clock of its time limits.
struct MediaStreamServices {
    MediaAccess access;
    std::shared_ptr<MediaStores> stores;
    std::shared_ptr<platform::Clock> clock;
};

// Binds 127.0.0.1 at a port the system picks, draws the token and starts accepting on
// `executor`; the system's error when the listener or the token cannot be made.
std::expected<std::shared_ptr<MediaStreamServer>, std::error_code> start_media_stream_server(
    platform::asio::any_io_executor executor, MediaStreamServices services);

}  // namespace zuvo::app::relay::media
