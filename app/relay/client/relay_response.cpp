/*
 * Collects a streamed HTTP answer under a byte limit and turns it into a relay response. The
 * transfer hands over the head, then the body chunks; either step may stop it and leave the reason
 * in m_stop, which finish reads to choose the error text. A completed answer is moved out of the
 * reader, so one reader serves one transfer. The UTF-8 check and the choice of headers come last,
 * on the whole answer.
 */
#include "app/relay/client/relay_response.hpp"

#include <algorithm>
#include <array>

#include "core/text/ascii_case.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::app::relay {
namespace {

using platform::net::HttpTransferOutcome;
using platform::net::SinkDecision;

// Accepts tab and the bytes 0x20 to 0x7E. An empty value passes.
bool is_representable(std::string_view value) {
    for (const char character : value) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte != 0x09 && (byte < 0x20 || byte > 0x7E)) {
            return false;
        }
    }
    return true;
}

// Appends a chunk already known to fit the limit. The buffer grows geometrically but never past
// the limit: a fresh string reserves exactly what it is asked for, where one grown in place may
// double whatever it held.
void append_within(std::string& body, std::span<const char> chunk, std::uint64_t limit) {
    const std::size_t needed = body.size() + chunk.size();
    if (needed > body.capacity()) {
        std::string grown;
        // With a limit of 100, a capacity of 40 and 50 bytes needed, this reserves 80; at capacity
        // 80 with 90 needed it reserves 100, not 160.
        grown.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
            std::max<std::uint64_t>(needed, 2 * std::uint64_t{body.capacity()}), limit)));
        grown.append(body);
        body.swap(grown);
    }
    body.append(chunk.data(), chunk.size());
}

}  // namespace

SinkDecision ResponseBodyReader::accept_head(const platform::net::HttpResponseHead& head) {
    m_answer.head = head;
    // The status is judged before the length, so a refused answer that is also too long reports
    // its status.
    if (m_check == StatusCheck::SuccessOnly && (head.status < 200 || head.status > 299)) {
        m_stop = Stop::RefusedStatus;
        return SinkDecision::Stop;
    }
    if (head.content_length && *head.content_length > m_limit) {
        m_stop = Stop::TooLarge;
        return SinkDecision::Stop;
    }
    // The declared length has passed the limit check above, so a large Content-Length cannot make
    // this reserve more than m_limit.
    if (head.content_length) {
        m_answer.body.reserve(static_cast<std::size_t>(*head.content_length));
    }
    return SinkDecision::Continue;
}

SinkDecision ResponseBodyReader::accept_body(std::span<const char> chunk) {
    // Subtracting avoids the overflow that adding the sizes could cause, and the body never
    // exceeds m_limit, so the difference cannot wrap. With a limit of 10 and 7 bytes held, a chunk
    // of 3 fits and one of 4 stops.
    if (chunk.size() > m_limit - m_answer.body.size()) {
        m_stop = Stop::TooLarge;
        m_answer.body.clear();
        m_answer.body.shrink_to_fit();
        return SinkDecision::Stop;
    }
    append_within(m_answer.body, chunk, m_limit);
    return SinkDecision::Continue;
}

std::expected<ReadAnswer, std::string> ResponseBodyReader::finish(
    const platform::net::HttpTransferResult& result, std::string_view no_head_text,
    std::string_view refused_status_text) {
    switch (result.outcome) {
        case HttpTransferOutcome::Completed:
            return std::move(m_answer);
        case HttpTransferOutcome::StoppedBySink:
            if (m_stop == Stop::RefusedStatus) {
                return std::unexpected(std::string(refused_status_text));
            }
            return std::unexpected(m_texts.too_large);
        case HttpTransferOutcome::FailedDuringBody:
            return std::unexpected(m_texts.interrupted);
        case HttpTransferOutcome::FailedBeforeHead:
        case HttpTransferOutcome::Cancelled:
            break;
    }
    return std::unexpected(std::string(no_head_text));
}

std::map<std::string, std::string> kept_relay_headers(const std::vector<platform::net::HttpHeader>& headers) {
    static constexpr std::array<std::string_view, 3> kept = {"content-type", "retry-after", "server-timing"};
    std::map<std::string, std::string> result;
    for (const std::string_view name : kept) {
        const auto value = platform::net::first_header_value(headers, name);
        // A header that is absent or holds other bytes is left out; it does not fail the answer.
        if (value && is_representable(*value)) {
            result.emplace(name, *value);
        }
    }
    return result;
}

std::expected<RelayResponse, std::string> relay_response_from(ReadAnswer answer) {
    if (!text::is_valid_utf8(answer.body)) {
        return std::unexpected(std::string(relay_response_not_utf8_error));
    }
    return RelayResponse{answer.head.status, kept_relay_headers(answer.head.headers), std::move(answer.body)};
}

BodyReadTexts relay_body_read_texts() {
    return {std::string(relay_response_interrupted_error), std::string(relay_response_too_large_error)};
}

}  // namespace zuvo::app::relay
