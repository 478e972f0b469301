#pragma once

#include <atomic>
#include <optional>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/dispatch.hpp>
#include <exception>
#include <expected>
#include <memory>
#include <variant>

#include "platform/clock.hpp"
#include "platform/runtime.hpp"
#include "platform/wait_queue.hpp"
#include "platform/watch_cell.hpp"

namespace zuvo::platform {

// A one-way cancel flag that coroutines can wait on. Copies share one flag, so the owner of an
// operation keeps one copy and hands another to the work.
class CancelSignal {
public:
    void cancel() const { m_queue.release_through(0); }
    [[nodiscard]] bool is_cancelled() const { return m_queue.released_level() >= 0; }
    // Ends when the signal is cancelled (at once if it already is).
    [[nodiscard]] Task<void> wait() const { return m_queue.wait_for_level(0); }

private:
    WaitQueue m_queue;
};

enum class Interruption { Cancelled, DeadlineExceeded };

namespace detail {

template <typename T>
struct Finished {
    std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
    std::exception_ptr failure;
};

template <typename T>
Task<Finished<T>> catch_everything(Task<T> work) {
    Finished<T> finished;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
        } else {
            finished.value.emplace(co_await std::move(work));
        }
    } catch (...) {
        finished.failure = std::current_exception();
    }
    co_return finished;
}

// `cancelled` ends when the cancel side wins.
template <typename T>
Task<std::expected<T, Interruption>> race(Task<T> work, Task<void> cancelled, Clock& clock,
                                          Clock::time_point deadline) {
    using namespace asio::experimental::awaitable_operators;
    auto outcome = co_await (detail::catch_everything(std::move(work)) || std::move(cancelled) ||
                             clock.wait_until(deadline));
    if (outcome.index() == 1) {
        co_return std::unexpected(Interruption::Cancelled);
    }
    if (outcome.index() == 2) {
        co_return std::unexpected(Interruption::DeadlineExceeded);
    }
    auto& finished = std::get<0>(outcome);
    if (finished.failure) {
        std::rethrow_exception(finished.failure);
    }
    if constexpr (std::is_void_v<T>) {
        co_return std::expected<void, Interruption>{};
    } else {
        co_return std::move(*finished.value);
    }
}

}  // namespace detail

// Awaits a task run on a strand. The caller's cancellation reaches the task through a signal that
// the forwarding handler shares: Asio's own forwarding (`co_spawn` with `use_awaitable`) hands the
// strand a pointer into state that is freed once the task completes, so a cancellation arriving
// while the task was finishing (two equal deadlines, or an outer race that ends at that moment)
// could touch freed memory. Use this instead of awaiting `co_spawn` directly.
template <typename R>
Task<R> await_on_strand(asio::strand<asio::any_io_executor> strand, Task<R> task) {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    asio::cancellation_slot caller = state.slot();
    auto forwarded = std::make_shared<asio::cancellation_signal>();
    if (caller.is_connected()) {
        caller.assign([forwarded, strand](asio::cancellation_type type) {
            asio::dispatch(strand, [forwarded, type] { forwarded->emit(type); });
        });
    }
    auto awaiting = asio::co_spawn(strand, std::move(task),
                                   asio::bind_cancellation_slot(forwarded->slot(), asio::use_awaitable));
    std::exception_ptr failure;
    std::optional<R> result;
    try {
        result.emplace(co_await std::move(awaiting));
    } catch (...) {
        failure = std::current_exception();
    }
    if (caller.is_connected()) {
        caller.clear();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

// Runs the work until it ends, the signal is cancelled or the deadline passes, whichever comes
// first; the losers are cancelled through their cancellation slots and have ended when this
// returns. A signal already cancelled or a deadline already passed wins before the work starts.
// An exception of the work is rethrown. The work runs on a strand of its own: cancellation
// slots are not safe to use from two threads at once.
template <typename T>
Task<std::expected<T, Interruption>> run_until(Task<T> work, const CancelSignal& cancel, Clock& clock,
                                               Clock::time_point deadline) {
    if (cancel.is_cancelled()) {
        co_return std::unexpected(Interruption::Cancelled);
    }
    if (clock.now() >= deadline) {
        co_return std::unexpected(Interruption::DeadlineExceeded);
    }
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await await_on_strand(strand, detail::race(std::move(work), cancel.wait(), clock, deadline));
}

// The same with a watch cell as the cancel side: its next change or its closing, or one that
// `cancel` has not yet seen, wins. The receiver is a copy, so the caller's own copy still has the
// change unseen afterwards.
template <typename T>
Task<std::expected<T, Interruption>> run_until(Task<T> work, WatchReceiver cancel, Clock& clock,
                                               Clock::time_point deadline) {
    if (cancel.has_unseen_change()) {
        co_return std::unexpected(Interruption::Cancelled);
    }
    if (clock.now() >= deadline) {
        co_return std::unexpected(Interruption::DeadlineExceeded);
    }
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await await_on_strand(strand,
                                       detail::race(std::move(work), cancel.changed(), clock, deadline));
}

}  // namespace zuvo::platform
