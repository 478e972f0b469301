#include "platform/gio_call.hpp"

#include <algorithm>

namespace zuvo::platform {
namespace {

// How long a cancelled call may take to deliver its completion before it is given up on.
constexpr guint completion_grace_milliseconds = 1000;

struct PendingCall {
    GCancellable* cancellable = nullptr;
    GMainContext* context = nullptr;
    GAsyncResult* result = nullptr;
    GSource* grace = nullptr;
    bool timed_out = false;
    bool given_up = false;
};

void on_call_ready(GObject*, GAsyncResult* result, gpointer data) {
    static_cast<PendingCall*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_call_limit(gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    pending->timed_out = true;
    g_cancellable_cancel(pending->cancellable);
    return G_SOURCE_REMOVE;
}

gboolean on_grace_over(gpointer data) {
    static_cast<PendingCall*>(data)->given_up = true;
    return G_SOURCE_REMOVE;
}

// However the call was cancelled (its limit, or the stop from another thread), its completion
// gets a little time to arrive; a service that does not deliver even that is given up on.
gboolean on_call_cancelled(GCancellable*, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    pending->grace = g_timeout_source_new(completion_grace_milliseconds);
    g_source_set_callback(pending->grace, &on_grace_over, pending, nullptr);
    g_source_attach(pending->grace, pending->context);
    return G_SOURCE_REMOVE;
}

void destroy_source(GSource* source) {
    if (source != nullptr) {
        g_source_destroy(source);
        g_source_unref(source);
    }
}

}  // namespace

GioCallStop::~GioCallStop() {
    for (GCancellable* cancellable : m_in_flight) {
        g_object_unref(cancellable);
    }
}

GCancellable* GioCallStop::take() {
    GCancellable* cancellable = g_cancellable_new();
    std::lock_guard lock(m_mutex);
    if (m_stopped) {
        g_cancellable_cancel(cancellable);
    }
    m_in_flight.push_back(G_CANCELLABLE(g_object_ref(cancellable)));
    return cancellable;
}

void GioCallStop::release(GCancellable* cancellable) {
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = std::ranges::find(m_in_flight, cancellable); found != m_in_flight.end()) {
            m_in_flight.erase(found);
            g_object_unref(cancellable);
        }
    }
    g_object_unref(cancellable);
}

void GioCallStop::stop() {
    std::vector<GCancellable*> in_flight;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        for (GCancellable* cancellable : m_in_flight) {
            in_flight.push_back(G_CANCELLABLE(g_object_ref(cancellable)));
        }
    }
    // Cancelling runs the calls' cancellation handlers, so no lock of ours is held meanwhile.
    for (GCancellable* cancellable : in_flight) {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
    }
}

GioCallEnd run_gio_call(GCancellable* cancellable, std::chrono::milliseconds limit,
                        const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
                        const std::function<void(GAsyncResult*)>& finish) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    PendingCall pending{.cancellable = cancellable, .context = context};
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(
        0, std::min<std::chrono::milliseconds::rep>(limit.count(), G_MAXUINT))));
    g_source_set_callback(timer, &on_call_limit, &pending, nullptr);
    g_source_attach(timer, context);
    GSource* cancelled = g_cancellable_source_new(cancellable);
    g_source_set_callback(cancelled, G_SOURCE_FUNC(&on_call_cancelled), &pending, nullptr);
    g_source_attach(cancelled, context);
    start(cancellable, &on_call_ready, &pending);
    while (pending.result == nullptr && !pending.given_up) {
        g_main_context_iteration(context, TRUE);
    }
    destroy_source(timer);
    destroy_source(cancelled);
    destroy_source(pending.grace);
    if (pending.result != nullptr) {
        finish(pending.result);
        g_object_unref(pending.result);
        // What the call left queued on the context (its own clean-up) runs before the context goes.
        while (g_main_context_iteration(context, FALSE)) {
        }
    }
    // A call given up on keeps the context alive through its own references; nothing iterates
    // it any more, so its completion, should it ever come, never runs.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (pending.timed_out) {
        return GioCallEnd::TimedOut;
    }
    return g_cancellable_is_cancelled(cancellable) ? GioCallEnd::Cancelled : GioCallEnd::Completed;
}

}  // namespace zuvo::platform
