#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "app/relay/media/range_header.hpp"
#include "core/url/url.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::relay::media {

// A request head and its blank line fit in 8,192 bytes; it is read 1 KiB at a time.
inline constexpr std::size_t stream_head_limit = 8'192;
inline constexpr std::size_t stream_read_step = 1'024;

// Reads up to `buffer.size()` bytes of a connection: 0 at the end of its input.
using StreamReadSome =
    std::function<platform::Task<std::expected<std::size_t, std::error_code>>(std::span<char>)>;

// The request line and header lines without the blank line that ends them, once CR LF CR LF has
// arrived within the limit; nothing when the input ends, fails or runs past the limit first.
// Bytes after the blank line are dropped.
platform::Task<std::optional<std::string>> read_stream_request_head(const StreamReadSome& read_some);

// What every request of one server is checked against: the listener's address as the Host
// value must name it, and the token that the first path segment must be.
struct StreamRequestRules {
    std::string address;
    std::string token;
};

// A request that passed the checks: the relay media to stream, the range asked for (a Range
// the parser refuses counts as none) and whether only the head is wanted.
struct MediaStreamRequest {
    url::Url media_url;
    std::optional<ByteRange> range;
    bool head_only = false;
};

// Checks a head in a fixed order and gives the status of the first check that fails: 400 (not
// UTF-8, not "METHOD target HTTP/1.1", a malformed header line, a second Host, a Content-Length
// other than "0", any Transfer-Encoding, a target without "/", a media part that does not decode
// to UTF-8), 405 (neither GET nor HEAD), 403 (an Origin that is not the application's pages, a
// Host other than the listener's address, not a relay media URL), 404 (a wrong token or no "/"
// after it). The token is compared in time that does not depend on where it differs.
std::expected<MediaStreamRequest, std::uint16_t> parse_media_stream_request(std::string_view head,
                                                                            const StreamRequestRules& rules);

}  // namespace zuvo::app::relay::media
