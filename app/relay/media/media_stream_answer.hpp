#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <system_error>
#include <variant>

#include "app/relay/media/media_block_cache.hpp"
#include "app/relay/media/media_stream_request.hpp"
#include "platform/net/loopback_server/loopback_listener.hpp"

namespace zuvo::app::relay::media {

// A ranged answer is fetched and written one window at a time.
inline constexpr std::uint64_t stream_window_bytes = 1'048'576;

// One verified window of a media file: the file's size as its Content-Range states it, the
// answer's headers and at least one byte.
struct StreamBlock {
    std::uint64_t total = 0;
    MediaHeaders headers;
    std::string body;
};

// A window, the block cache's whole answer (any status but 206), or its failure status.
using StreamFetch = std::variant<StreamBlock, MediaAnswer, MediaStatus>;

// "HTTP/1.1 <status> <phrase>", the Content-Range "bytes */<total>" when a total is given,
// "Content-Length: 0" and "Connection: close"; never a body.
platform::Task<std::expected<void, std::error_code>> write_stream_status(
    platform::net::LoopbackConnection& connection, MediaStatus status, std::optional<std::uint64_t> total);

// The window of at most 1 MiB from `first` (up to `last`, inclusive) through the block cache.
// A 206 whose Content-Range is missing, not plain text, unreadable, not starting at `first` or
// not as long as its body gives 502.
platform::Task<StreamFetch> fetch_stream_block(MediaSources sources, url::Url media_url, std::uint64_t first,
                                               std::uint64_t last);

// Writes the whole answer to a checked request and returns once it is written or has failed
// (a failure after the head just ends it short). While it runs it counts as a reader of the
// file's live spool; the registration is released however it ends, dropped included.
platform::Task<void> answer_stream_request(platform::net::LoopbackConnection& connection,
                                           MediaSources sources, MediaStreamRequest request);

}  // namespace zuvo::app::relay::media
