#pragma once

// Included only by platform code that talks to GLib services.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace zuvo::platform {

// The calls to one GLib service that are in flight, so that the end of the process can cancel
// them all at once from any thread, and refuse every later one.
class GioCallStop {
public:
    GioCallStop() = default;
    GioCallStop(const GioCallStop&) = delete;
    GioCallStop& operator=(const GioCallStop&) = delete;
    ~GioCallStop();

    // A cancellable for one call, cancelled already when the stop has come; the caller gives it
    // back with `release` once the call has ended.
    GCancellable* take();
    void release(GCancellable* cancellable);

    // Cancels every call in flight and every later one.
    void stop();

private:
    std::mutex m_mutex;
    bool m_stopped = false;
    std::vector<GCancellable*> m_in_flight;
};

// How a call run by `run_gio_call` ended.
enum class GioCallEnd { Completed, Cancelled, TimedOut };

// Runs one asynchronous GIO call on the calling thread, on a main context of its own: `start`
// begins it with the cancellable and the completion to call, and `finish` reads its result
// there. When `limit` passes first, or the cancellable is cancelled, the call is cancelled and
// its completion (a cancelled error) is awaited for one more second at most; a call that does
// not complete by then is given up on without `finish`. So this returns by the limit and a
// second, or a second after the cancellation.
GioCallEnd run_gio_call(GCancellable* cancellable, std::chrono::milliseconds limit,
                        const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
                        const std::function<void(GAsyncResult*)>& finish);

}  // namespace zuvo::platform
