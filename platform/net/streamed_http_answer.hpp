#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http_client.hpp"
#include "platform/runtime.hpp"

namespace zuvo::platform::net {

namespace detail {
struct StreamedAnswerState;
}

// One answer whose head has arrived and whose body the caller pulls piece by piece, after judging
// the head. The transfer reads ahead only up to a bound: when the caller falls behind, the
// transfer is paused rather than buffering without end, and goes on as the caller catches up.
// Dropping the answer ends the transfer. Use from one coroutine at a time.
class StreamedHttpAnswer {
public:
    StreamedHttpAnswer(std::shared_ptr<HttpClient> client, std::shared_ptr<detail::StreamedAnswerState> state,
                       TransferId transfer);
    StreamedHttpAnswer(const StreamedHttpAnswer&) = delete;
    StreamedHttpAnswer& operator=(const StreamedHttpAnswer&) = delete;
    ~StreamedHttpAnswer();

    [[nodiscard]] const HttpResponseHead& head() const { return m_head; }

    // Body bytes received and not pulled yet: at most about the read-ahead.
    [[nodiscard]] std::size_t held_bytes() const;

    // The next piece of the body, nothing at its end, or how the transfer failed (a body cut
    // off, malformed or past the time limit).
    Task<std::expected<std::optional<std::string>, HttpTransferResult>> next_chunk();

private:
    friend Task<std::expected<std::unique_ptr<StreamedHttpAnswer>, HttpTransferResult>> open_streamed_answer(
        std::shared_ptr<HttpClient> client, HttpRequest request, std::size_t read_ahead);

    std::shared_ptr<HttpClient> m_client;
    std::shared_ptr<detail::StreamedAnswerState> m_state;
    TransferId m_transfer;
    HttpResponseHead m_head;
};

inline constexpr std::size_t default_read_ahead = 1'048'576;

// Sends the request and waits for the answer's head; a transfer that ends before it (no
// connection, TLS, time limit, broken head) gives its result instead. At most about
// `read_ahead` body bytes are held ahead of the reader.
Task<std::expected<std::unique_ptr<StreamedHttpAnswer>, HttpTransferResult>> open_streamed_answer(
    std::shared_ptr<HttpClient> client, HttpRequest request, std::size_t read_ahead = default_read_ahead);

// What the person is told when a whole body cannot be read: it broke off, or it would pass the
// limit.
struct WholeBodyTexts {
    std::string_view broken;
    std::string_view too_large;
};

// The rest of the answer's body, refused with `texts.too_large` once it would pass `limit` bytes
// and with `texts.broken` when it breaks off. The body may hold tokens: each piece is wiped once
// it is copied, a refused body is wiped, and room for a small limit is taken up front so the text
// never moves.
Task<std::expected<std::string, std::string>> read_whole_body(StreamedHttpAnswer& answer, std::size_t limit,
                                                              WholeBodyTexts texts);

}  // namespace zuvo::platform::net
