#include "platform/gio_call.hpp"

#include <algorithm>

namespace zuvo::platform {
namespace {

struct PendingCall {
    GCancellable* cancellable = nullptr;
    GAsyncResult* result = nullptr;
    bool timed_out = false;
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
    PendingCall pending{.cancellable = cancellable};
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(
        0, std::min<std::chrono::milliseconds::rep>(limit.count(), G_MAXUINT))));
    g_source_set_callback(timer, &on_call_limit, &pending, nullptr);
    g_source_attach(timer, context);
    start(cancellable, &on_call_ready, &pending);
    while (pending.result == nullptr) {
        g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    finish(pending.result);
    g_object_unref(pending.result);
    // What the call left queued on the context (its own clean-up) runs before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (pending.timed_out) {
        return GioCallEnd::TimedOut;
    }
    return g_cancellable_is_cancelled(cancellable) ? GioCallEnd::Cancelled : GioCallEnd::Completed;
}

}  // namespace zuvo::platform
