/*
 * Turns the bytes of one connection into a checked media request or the status that refuses it.
 * The reader gathers a bounded head, and the parser then cuts it into lines, scans the headers and
 * takes the target apart, stopping at the first check that fails. Lines, names and header values
 * are views into the head, so its text must stay in place until the parse returns. The finished
 * request holds no such views and may outlive the head.
 */
#include "app/relay/media/media_stream_request.hpp"

#include <array>
#include <vector>

#include "app/relay/media/relay_media_url.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/constant_time.hpp"
#include "core/text/utf8.hpp"
#include "core/url/percent_encoding.hpp"
#include "platform/shell/app_origin.hpp"

namespace zuvo::app::relay::media {
namespace {

constexpr std::uint16_t stream_bad_request = 400;
constexpr std::uint16_t stream_forbidden = 403;
constexpr std::uint16_t stream_not_found = 404;
constexpr std::uint16_t stream_method_not_allowed = 405;
constexpr std::string_view head_end = "\r\n\r\n";
// The blank line may start at most here for the head and it to fit within the limit.
constexpr std::size_t last_head_end_start = stream_head_limit - head_end.size();

// An empty text or a separator at the end still gives an empty part, so the result has at least
// one element and `front()` on it is valid. Neighbouring separators are not merged: a request line
// with two spaces in a row splits into four parts and is refused.
std::vector<std::string_view> split_at_every(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + separator.size());
    }
}

bool is_space_or_tab(char byte) {
    return byte == ' ' || byte == '\t';
}

std::string_view trim_spaces_and_tabs(std::string_view text) {
    while (!text.empty() && is_space_or_tab(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space_or_tab(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The headers that are acted on; every other line is only checked for its form.
struct StreamRequestHeaders {
    std::optional<std::string_view> host;
    std::optional<std::string_view> range;
};

// The earliest bad line decides the status: a foreign Origin above a line without a colon gives
// 403, the other way round 400.
std::expected<StreamRequestHeaders, std::uint16_t> read_header_lines(
    std::span<const std::string_view> lines) {
    StreamRequestHeaders headers;
    for (const std::string_view line : lines) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return std::unexpected(stream_bad_request);
        }
        const std::string_view name = line.substr(0, colon);
        // A blank before the colon or at the start of the line is refused, which also rules out a
        // folded line that continues the header above it.
        if (name.empty() || is_space_or_tab(name.front()) || is_space_or_tab(name.back())) {
            return std::unexpected(stream_bad_request);
        }
        const std::string_view value = trim_spaces_and_tabs(line.substr(colon + 1));
        const auto is = [name](std::string_view known) {
            return text::equals_ignoring_ascii_case(name, known);
        };
        if (is("host")) {
            // Even an identical second Host is refused, so the later address check never depends
            // on which of two was kept.
            if (headers.host) {
                return std::unexpected(stream_bad_request);
            }
            headers.host = value;
        } else if (is("range")) {
            // A repeated Range replaces the one before it, so the last counts.
            headers.range = value;
        } else if (is("origin")) {
            // A request without an Origin passes; the value is checked where the header is
            // present.
            if (!platform::shell::is_app_local_origin(value)) {
                return std::unexpected(stream_forbidden);
            }
        } else if (is("content-length")) {
            if (value != "0") {
                return std::unexpected(stream_bad_request);
            }
        } else if (is("transfer-encoding")) {
            return std::unexpected(stream_bad_request);
        }
    }
    return headers;
}

}  // namespace

// `read_some` is held by reference across the waits, so the caller keeps it alive until the task
// ends.
platform::Task<std::optional<std::string>> read_stream_request_head(const StreamReadSome& read_some) {
    std::string head;
    std::array<char, stream_read_step> scratch{};
    for (;;) {
        const auto read = co_await read_some(scratch);
        if (!read || *read == 0) {
            co_return std::nullopt;
        }
        head.append(scratch.data(), *read);
        if (head.size() < head_end.size()) {
            continue;
        }
        // The search covers the whole head again, so a blank line split between two reads is still
        // found.
        if (const std::size_t end = head.find(head_end); end != std::string::npos) {
            // The last read can carry the head past the limit. A blank line starting at 8,188 ends
            // exactly at 8,192 and passes; one starting at 8,189 does not.
            if (end > last_head_end_start) {
                co_return std::nullopt;
            }
            head.resize(end);
            co_return head;
        }
        // With 8,192 bytes and no blank line yet, the earliest it could start is 8,189, already
        // too late.
        if (head.size() >= stream_head_limit) {
            co_return std::nullopt;
        }
    }
}

std::expected<MediaStreamRequest, std::uint16_t> parse_media_stream_request(std::string_view head,
                                                                            const StreamRequestRules& rules) {
    if (!text::is_valid_utf8(head)) {
        return std::unexpected(stream_bad_request);
    }
    const std::vector<std::string_view> lines = split_at_every(head, "\r\n");
    const std::vector<std::string_view> request_line = split_at_every(lines.front(), " ");
    if (request_line.size() != 3 || request_line[2] != "HTTP/1.1") {
        return std::unexpected(stream_bad_request);
    }
    const std::string_view method = request_line[0];
    const std::string_view target = request_line[1];
    if (method != "GET" && method != "HEAD") {
        return std::unexpected(stream_method_not_allowed);
    }
    const auto headers = read_header_lines(std::span(lines).subspan(1));
    if (!headers) {
        return std::unexpected(headers.error());
    }
    // The comparison is exact, port included, so another name that leads to the same listener is
    // refused.
    if (!headers->host || *headers->host != rules.address) {
        return std::unexpected(stream_forbidden);
    }
    if (!target.starts_with('/')) {
        return std::unexpected(stream_bad_request);
    }
    const std::string_view path = target.substr(1);
    const std::size_t token_end = path.find('/');
    if (token_end == std::string_view::npos ||
        !text::equals_in_constant_time(path.substr(0, token_end), rules.token)) {
        return std::unexpected(stream_not_found);
    }
    // Decoding comes after the token is cut off, so an escaped slash cannot shift that border. The
    // result needs its own UTF-8 check: "%FF" is plain ASCII in the head but decodes to a byte
    // that is not UTF-8.
    const std::string address = url::percent_decode(path.substr(token_end + 1));
    if (!text::is_valid_utf8(address)) {
        return std::unexpected(stream_bad_request);
    }
    auto media_url = parse_relay_media_url(address);
    if (!media_url) {
        return std::unexpected(stream_forbidden);
    }
    std::optional<ByteRange> range;
    if (headers->range) {
        range = parse_range_header(*headers->range);
    }
    return MediaStreamRequest{std::move(*media_url), range, method == "HEAD"};
}

}  // namespace zuvo::app::relay::media
