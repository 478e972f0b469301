/*
 * Answers one media request on a loopback connection by writing the HTTP/1.1 response itself,
 * window by window. The first window is fetched before anything is sent, because it tells the
 * file's size, which settles the status, the range and the Content-Length. Further windows are
 * then fetched and written in order until the promised length is reached. A failure before the
 * head becomes a status with an empty body; after the head, the answer can only be cut short.
 */
#include "app/relay/media/media_stream_answer.hpp"

#include <limits>
#include <string>

#include "core/media/media_content_range.hpp"
#include "core/media/media_response_type.hpp"
#include "core/text/ascii_case.hpp"
#include "platform/net/http_reason_phrase.hpp"

namespace zuvo::app::relay::media {
namespace {

constexpr MediaStatus stream_bad_gateway = 502;
constexpr MediaStatus stream_range_not_satisfiable = 416;
// Stands for no upper limit in a request; fetches cut it down to one window.
constexpr std::uint64_t up_to_the_end = std::numeric_limits<std::uint64_t>::max();

void append_status_line(std::string& head, MediaStatus status) {
    head += "HTTP/1.1 ";
    head += std::to_string(status);
    head += ' ';
    head += platform::net::registered_reason_phrase(status);
    head += "\r\n";
}

// The map's headers but its own lengths and ranges, which the server states itself.
void append_copied_headers(std::string& head, const MediaHeaders& headers) {
    for (const platform::net::HttpHeader& header : headers) {
        if (text::equals_ignoring_ascii_case(header.name, "content-length") ||
            text::equals_ignoring_ascii_case(header.name, "content-range")) {
            continue;
        }
        head += text::lowercase_ascii(header.name);
        head += ": ";
        // A value that fails this check is sent as an empty one, with its name kept.
        if (zuvo::media::is_visible_header_text(header.value)) {
            head += header.value;
        }
        head += "\r\n";
    }
}

// Must come last, since the empty line ends the head.
void append_closing_lines(std::string& head, std::uint64_t content_length) {
    head += "Content-Length: ";
    head += std::to_string(content_length);
    head += "\r\nConnection: close\r\n\r\n";
}

// Checks that a 206 holds exactly the bytes it claims and starts where asked, and sets `total`
// only if so. Bytes 0-99 need a body of 100. The order of the tests matters: last is known not to
// be below first before the two are subtracted.
std::optional<MediaStatus> content_range_fault(const MediaAnswer& answer, std::uint64_t first,
                                               std::uint64_t& total) {
    const std::optional<std::string_view> stated =
        platform::net::first_header_value(answer.headers, "content-range");
    if (!stated || !zuvo::media::is_visible_header_text(*stated)) {
        return stream_bad_gateway;
    }
    const auto range = zuvo::media::parse_media_content_range(*stated);
    if (!range || range->first != first || range->last < range->first ||
        range->last - range->first + 1 != answer.body.size()) {
        return stream_bad_gateway;
    }
    total = range->total;
    return std::nullopt;
}

// The bytes to send and the status, once the file's size is known.
struct ResolvedRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    MediaStatus status = 206;
};

// Nothing for a suffix of no bytes, which is unsatisfiable, and for a file the window's own
// Content-Range says is empty.
std::optional<ResolvedRange> resolve_range(const std::optional<ByteRange>& range, std::uint64_t total) {
    if (total == 0) {
        return std::nullopt;
    }
    if (!range) {
        return ResolvedRange{0, total - 1, 200};
    }
    if (const auto* from = std::get_if<ByteRangeFrom>(&*range)) {
        // The start is not checked here: from 500 in a file of 300 bytes gives 500 to 299, which
        // the caller recognises as unsatisfiable by first being above last.
        return ResolvedRange{from->first, total - 1};
    }
    if (const auto* span = std::get_if<ByteRangeSpan>(&*range)) {
        return ResolvedRange{span->first, std::min(span->last, total - 1)};
    }
    const std::uint64_t length = std::get<ByteRangeSuffix>(*range).length;
    if (length == 0) {
        return std::nullopt;
    }
    // The last 200 of 1000 bytes are 800 to 999; a suffix longer than the file means all of it,
    // still as a 206.
    return ResolvedRange{length <= total ? total - length : 0, total - 1};
}

platform::Task<void> write_whole_answer(platform::net::LoopbackConnection& connection,
                                        const MediaAnswer& answer, bool head_only) {
    std::string head;
    append_status_line(head, answer.status);
    append_copied_headers(head, answer.headers);
    // States the body's full length even when only the head is sent.
    append_closing_lines(head, answer.body.size());
    if (!co_await connection.write_all(head) || head_only) {
        co_return;
    }
    co_await connection.write_all(answer.body);
}

}  // namespace

platform::Task<std::expected<void, std::error_code>> write_stream_status(
    platform::net::LoopbackConnection& connection, MediaStatus status, std::optional<std::uint64_t> total) {
    std::string head;
    append_status_line(head, status);
    if (total) {
        head += "Content-Range: bytes */";
        head += std::to_string(*total);
        head += "\r\n";
    }
    append_closing_lines(head, 0);
    co_return co_await connection.write_all(head);
}

// Gives one of three things: a status for a failure, the answer as it came if it is not a 206, or
// a checked window with the file's total.
platform::Task<StreamFetch> fetch_stream_block(MediaSources sources, url::Url media_url, std::uint64_t first,
                                               std::uint64_t last) {
    const std::uint64_t window_end =
        first > up_to_the_end - (stream_window_bytes - 1) ? up_to_the_end : first + (stream_window_bytes - 1);
    auto downloading = download_media_blocks(sources, std::move(media_url), first, std::min(window_end, last),
                                             media_spool_size_cap);
    auto answer = co_await std::move(downloading);
    if (!answer) {
        co_return answer.error();
    }
    if (answer->status != 206) {
        co_return std::move(*answer);
    }
    std::uint64_t total = 0;
    if (const auto fault = content_range_fault(*answer, first, total)) {
        co_return *fault;
    }
    co_return StreamBlock{total, std::move(answer->headers), std::move(answer->body)};
}

platform::Task<void> answer_stream_request(platform::net::LoopbackConnection& connection,
                                           MediaSources sources, MediaStreamRequest request) {
    // A suffix or a missing range starts at 0: where a suffix begins is unknown until the first
    // window has told the total.
    std::uint64_t start = 0;
    std::uint64_t limit = up_to_the_end;
    if (request.range) {
        if (const auto* from = std::get_if<ByteRangeFrom>(&*request.range)) {
            start = from->first;
        } else if (const auto* span = std::get_if<ByteRangeSpan>(&*request.range)) {
            start = span->first;
            limit = span->last;
        }
    }
    auto fetching = fetch_stream_block(sources, request.media_url, start, limit);
    StreamFetch fetched = co_await std::move(fetching);
    if (const auto* status = std::get_if<MediaStatus>(&fetched)) {
        co_await write_stream_status(connection, *status, std::nullopt);
        co_return;
    }
    // A spool's idle time runs from its last read, so the answer counts as reading it until it
    // ends, in whatever way.
    std::optional<SpoolTouch::Reader> reading;
    // Looked up after the first fetch, so that a spool made during it is found too. Without a
    // spool there is nothing to keep from going idle.
    if (const std::shared_ptr<MediaSpool> spool = sources.spools->find(request.media_url)) {
        reading.emplace(spool->touch);
    }
    if (const auto* whole = std::get_if<MediaAnswer>(&fetched)) {
        co_await write_whole_answer(connection, *whole, request.head_only);
        co_return;
    }
    StreamBlock& first_window = std::get<StreamBlock>(fetched);
    const std::uint64_t total = first_window.total;
    const auto resolved = resolve_range(request.range, total);
    if (!resolved || resolved->first > resolved->last) {
        co_await write_stream_status(connection, stream_range_not_satisfiable, total);
        co_return;
    }
    std::string head;
    append_status_line(head, resolved->status);
    // The headers are copied before the window is moved into `kept` below.
    append_copied_headers(head, first_window.headers);
    if (resolved->status == 206) {
        head += "Content-Range: bytes " + std::to_string(resolved->first) + "-" +
                std::to_string(resolved->last) + "/" + std::to_string(total) + "\r\n";
    }
    append_closing_lines(head, resolved->last - resolved->first + 1);
    if (!co_await connection.write_all(head) || request.head_only) {
        co_return;
    }
    std::optional<StreamBlock> kept;
    // The first window is sent only if the range begins where it was fetched. For the last 200 of
    // 1000 bytes it served just to learn the size, and fetching starts again at 800.
    if (resolved->first == start) {
        kept = std::move(first_window);
    }
    for (std::uint64_t offset = resolved->first; offset <= resolved->last;) {
        StreamBlock window;
        if (kept) {
            window = std::move(*kept);
            kept.reset();
        } else {
            auto next = fetch_stream_block(sources, request.media_url, offset, resolved->last);
            StreamFetch fetched_next = co_await std::move(next);
            auto* block = std::get_if<StreamBlock>(&fetched_next);
            // The head is already out, so no error status can follow; the client sees a body
            // shorter than its Content-Length.
            if (block == nullptr) {
                co_return;
            }
            window = std::move(*block);
        }
        // A different total means the file is no longer the one the head described, and an empty
        // window would leave the offset where it is and repeat the loop for ever.
        if (window.total != total || window.body.empty()) {
            co_return;
        }
        // Never more than the Content-Length promised.
        const std::uint64_t length = std::min<std::uint64_t>(window.body.size(), resolved->last - offset + 1);
        if (!co_await connection.write_all(std::span(window.body.data(), length))) {
            co_return;
        }
        if (resolved->last - offset + 1 == length) {
            co_return;
        }
        // Moves on by what was really sent, so a window shorter than asked for leaves no gap.
        offset += length;
    }
}

}  // namespace zuvo::app::relay::media
