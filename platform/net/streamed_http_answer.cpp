/*
 * Turns an HTTP transfer that pushes its data into an answer that a coroutine pulls. The client's
 * thread feeds a sink that stores the head and the body pieces in a shared state under one mutex,
 * and the reader takes them out. Storing a head, a piece or the final result raises a counter, and
 * a reader with nothing to take waits for the next number. A full store pauses the transfer, and
 * the reader resumes it once at most half is still held. Pieces that came before a failure are
 * handed out before it.
 */
#include "platform/net/streamed_http_answer.hpp"

#include <cstdint>
#include <deque>
#include <mutex>

#include "core/secret.hpp"
#include "platform/wait_queue.hpp"

namespace zuvo::platform::net {

namespace detail {

// Owned jointly by the answer, the sink and the completion callback, so a transfer that ends after
// its answer was dropped still has somewhere to write.
struct StreamedAnswerState {
    explicit StreamedAnswerState(std::size_t limit) : read_ahead(limit) {}

    // Wakes whoever waits for the next change; call without the lock held.
    void announce() {
        std::int64_t change = 0;
        {
            const std::lock_guard lock(mutex);
            change = ++changes;
        }
        changed.release_through(change);
    }

    const std::size_t read_ahead;
    std::mutex mutex;
    std::optional<HttpResponseHead> head;
    std::deque<std::string> chunks;
    std::size_t buffered = 0;
    // Set by the sink and cleared by the reader, so that one pause leads to one resume.
    bool paused = false;
    // Empty while the transfer runs; the answer's destructor cancels only in that case.
    std::optional<HttpTransferResult> result;
    std::int64_t changes = 0;
    WaitQueue changed;
};

}  // namespace detail

namespace {

using detail::StreamedAnswerState;

// Runs on the client's transfer thread: keeps what arrives for the reader, and holds the
// transfer once the reader is a whole read-ahead behind.
class ReadAheadSink final : public HttpResponseSink {
public:
    explicit ReadAheadSink(std::shared_ptr<StreamedAnswerState> state) : m_state(std::move(state)) {}

    SinkDecision accept_head(const HttpResponseHead& head) override {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->head = head;
        }
        m_state->announce();
        return SinkDecision::Continue;
    }

    SinkDecision accept_body(std::span<const char> chunk) override {
        {
            const std::lock_guard lock(m_state->mutex);
            // An empty store takes a piece of any size: refusing it would leave the reader nothing
            // to take, and so no pull that resumes the transfer. With a read-ahead of 65536 and
            // 60000 bytes held, a piece of 16384 is refused. It is not stored here, so the client
            // has to offer it again after the resume.
            if (m_state->buffered > 0 && m_state->buffered + chunk.size() > m_state->read_ahead) {
                m_state->paused = true;
                return SinkDecision::Pause;
            }
            m_state->chunks.emplace_back(chunk.data(), chunk.size());
            m_state->buffered += chunk.size();
        }
        m_state->announce();
        return SinkDecision::Continue;
    }

private:
    std::shared_ptr<StreamedAnswerState> m_state;
};

}  // namespace

StreamedHttpAnswer::StreamedHttpAnswer(std::shared_ptr<HttpClient> client,
                                       std::shared_ptr<detail::StreamedAnswerState> state,
                                       TransferId transfer)
    : m_client(std::move(client)), m_state(std::move(state)), m_transfer(transfer) {}

StreamedHttpAnswer::~StreamedHttpAnswer() {
    bool running = false;
    {
        const std::lock_guard lock(m_state->mutex);
        running = !m_state->result.has_value();
    }
    // Done after the lock is released, because the completion callback takes the same mutex.
    if (running) {
        m_client->cancel(m_transfer);
    }
}

std::size_t StreamedHttpAnswer::held_bytes() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->buffered;
}

Task<std::expected<std::optional<std::string>, HttpTransferResult>> StreamedHttpAnswer::next_chunk() {
    // Keeps the state alive across the waits. The answer itself must still outlive the call, since
    // resuming goes through its members.
    const auto state = m_state;
    for (;;) {
        std::int64_t seen = 0;
        bool resume = false;
        std::optional<std::string> chunk;
        std::optional<HttpTransferResult> result;
        {
            const std::lock_guard lock(state->mutex);
            if (!state->chunks.empty()) {
                chunk = std::move(state->chunks.front());
                state->chunks.pop_front();
                state->buffered -= chunk->size();
                // Waiting for half avoids a pause and a resume around every piece: a read-ahead of
                // 65536 resumes at 32768 or less. An emptied store passes this test too, so the
                // reader never waits on a transfer it has left paused.
                if (state->paused && state->buffered <= state->read_ahead / 2) {
                    state->paused = false;
                    resume = true;
                }
            } else if (state->result) {
                result = state->result;
            }
            seen = state->changes;
        }
        if (chunk) {
            if (resume) {
                m_client->resume(m_transfer);
            }
            co_return std::move(chunk);
        }
        if (result) {
            if (result->outcome == HttpTransferOutcome::Completed) {
                co_return std::optional<std::string>();
            }
            co_return std::unexpected(std::move(*result));
        }
        // The number was read under the same lock that found nothing to take, so a change made
        // since then counts as seen + 1 or more and ends this wait.
        co_await state->changed.wait_for_level(seen + 1);
    }
}

Task<std::expected<std::unique_ptr<StreamedHttpAnswer>, HttpTransferResult>> open_streamed_answer(
    std::shared_ptr<HttpClient> client, HttpRequest request, std::size_t read_ahead) {
    auto state = std::make_shared<StreamedAnswerState>(read_ahead);
    const TransferId transfer = client->start(std::move(request), std::make_shared<ReadAheadSink>(state),
                                              [state](HttpTransferResult result) {
                                                  {
                                                      const std::lock_guard lock(state->mutex);
                                                      state->result = std::move(result);
                                                  }
                                                  state->announce();
                                              });
    // Owned from here on, so that a caller who goes away ends the transfer.
    auto answer = std::make_unique<StreamedHttpAnswer>(client, state, transfer);
    for (;;) {
        std::int64_t seen = 0;
        {
            const std::lock_guard lock(state->mutex);
            // Checked before the result, as a short answer may have both by now; a failure after
            // the head is left for `next_chunk` to report.
            if (state->head) {
                answer->m_head = *state->head;
                co_return std::move(answer);
            }
            if (state->result) {
                co_return std::unexpected(*state->result);
            }
            seen = state->changes;
        }
        co_await state->changed.wait_for_level(seen + 1);
    }
}

// The answer and the strings behind `texts` are used after suspensions, so both must outlive the
// task.
Task<std::expected<std::string, std::string>> read_whole_body(StreamedHttpAnswer& answer, std::size_t limit,
                                                              WholeBodyTexts texts) {
    // Small enough to hold from the start: a token answer, a relay document.
    constexpr std::size_t reserved_up_to = 65'536;
    std::string body;
    if (limit <= reserved_up_to) {
        body.reserve(limit);
    }
    while (true) {
        auto pulling = answer.next_chunk();
        auto chunk = co_await std::move(pulling);
        if (!chunk) {
            wipe_string(body);
            co_return std::unexpected(std::string(texts.broken));
        }
        if (!*chunk) {
            co_return body;
        }
        // The body never passes the limit, so the subtraction cannot wrap. With a limit of 10 and
        // 8 bytes held, a piece of 2 fits and a piece of 3 is refused.
        if ((*chunk)->size() > limit - body.size()) {
            wipe_string(**chunk);
            wipe_string(body);
            co_return std::unexpected(std::string(texts.too_large));
        }
        body.append(**chunk);
        wipe_string(**chunk);
    }
}

}  // namespace zuvo::platform::net
