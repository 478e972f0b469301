/*
 * Runs a GLib main loop on a thread of its own and hands it callbacks from other threads through
 * the loop's context. The constructor waits until the new thread has made the context its default
 * and run a first callback. From then on, work invoked from another thread is queued for the loop,
 * which invoke does not wait for and round_trip does.
 */
#include "testing/bare_main_context_invoke.hpp"

#include <glib.h>

#include <future>
#include <thread>

namespace zuvo::testing {

struct MainContextThread::Loop {
    // Declared before the loop, which is created from it.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;
};

MainContextThread::MainContextThread() : m_loop(std::make_unique<Loop>()) {
    std::promise<void> running;
    auto started = running.get_future();
    m_loop->thread = std::thread([loop = m_loop.get(), &running] {
        g_main_context_push_thread_default(loop->context);
        g_main_context_invoke(
            loop->context,
            [](gpointer data) -> gboolean {
                static_cast<std::promise<void>*>(data)->set_value();
                return G_SOURCE_REMOVE;
            },
            &running);
        g_main_loop_run(loop->loop);
        g_main_context_pop_thread_default(loop->context);
    });
    started.wait();
}

MainContextThread::~MainContextThread() {
    g_main_loop_quit(m_loop->loop);
    // The join comes before the unrefs because the thread still uses the context after its loop
    // has ended.
    m_loop->thread.join();
    g_main_loop_unref(m_loop->loop);
    g_main_context_unref(m_loop->context);
}

void MainContextThread::invoke(std::function<void()> work) {
    // The heap copy keeps the work alive after this method returns, and the destroy callback
    // deletes it once it has run. Called on the loop's own thread, the work runs before this
    // returns.
    g_main_context_invoke_full(
        m_loop->context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool MainContextThread::round_trip() {
    std::promise<void> done;
    auto finished = done.get_future();
    g_main_context_invoke(
        m_loop->context,
        [](gpointer data) -> gboolean {
            static_cast<std::promise<void>*>(data)->set_value();
            return G_SOURCE_REMOVE;
        },
        &done);
    finished.wait();
    return true;
}

}  // namespace zuvo::testing
