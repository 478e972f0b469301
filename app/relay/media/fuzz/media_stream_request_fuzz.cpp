#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/relay/media/media_stream_request.hpp"
#include "app/relay/media/relay_media_url.hpp"

namespace {

namespace media = zuvo::app::relay::media;

const media::StreamRequestRules fuzz_rules{"127.0.0.1:40000", std::string(43, 'A')};

}  // namespace

// Any bytes a client sends (the first byte sets the size of the pieces they arrive in) are read
// and checked without a crash; a head is never longer than its limit nor holds its blank line,
// a refusal is one of the four statuses, and an accepted request names a relay media URL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = std::max<std::size_t>(1, data[0]);
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const media::StreamReadSome read_some =
        [&input,
         piece](std::span<char> buffer) -> zuvo::platform::Task<std::expected<std::size_t, std::error_code>> {
        const std::size_t count = std::min({piece, buffer.size(), input.size()});
        std::memcpy(buffer.data(), input.data(), count);
        input.remove_prefix(count);
        co_return count;
    };
    boost::asio::io_context io;
    auto reading =
        boost::asio::co_spawn(io, media::read_stream_request_head(read_some), boost::asio::use_future);
    io.run();
    const std::optional<std::string> head = reading.get();
    if (!head) {
        return 0;
    }
    if (head->size() > media::stream_head_limit - 4 || head->find("\r\n\r\n") != std::string::npos) {
        std::abort();
    }
    const auto checked = media::parse_media_stream_request(*head, fuzz_rules);
    if (!checked) {
        const auto status = checked.error();
        if (status != 400 && status != 403 && status != 404 && status != 405) {
            std::abort();
        }
        return 0;
    }
    if (!zuvo::app::relay::media::parse_relay_media_url(checked->media_url.href())) {
        std::abort();
    }
    if (checked->range) {
        if (const auto* span = std::get_if<zuvo::app::relay::media::ByteRangeSpan>(&*checked->range);
            span != nullptr && span->last < span->first) {
            std::abort();
        }
    }
    return 0;
}
