/*
 * Shows desktop notifications over a D-Bus connection of its own and routes the service's signals
 * back to per-notification callbacks. The connector opens the connection, subscribes to the
 * signals and starts a thread that runs a GLib main loop. Showing a notification blocks the
 * calling thread for the service's answer, then files the callbacks under the returned id; a
 * signal arriving on the loop thread takes them out again and runs at most one of them. One mutex
 * guards the callback map and the stopped flag. Shutting down cancels pending calls, ends the loop
 * thread and only then releases the GLib objects that thread uses.
 */
#include "platform/notifications/desktop_notifications.hpp"

#include <gio/gio.h>

#include "platform/gio_call.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zuvo::platform::notifications {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
// Also bounds how long a signal handler can wait for the mutex, since the lock is held while the
// service is being asked.
constexpr int call_timeout_milliseconds = 10'000;
// The action that the service invokes when the notification itself is clicked.
constexpr const char* default_action = "default";

// Takes ownership of the error and frees it, so the caller's pointer must not be used afterwards.
// A null error, or one without a message, gives "unknown failure".
std::string error_text(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown failure";
    g_clear_error(&error);
    return "D-Bus error: " + text;
}

// Maps the reason number carried by the NotificationClosed signal; 4 or a number outside 1 to 3
// becomes Undefined.
NotificationClosure closure_for(guint32 reason) {
    switch (reason) {
        case 1:
            return NotificationClosure::Expired;
        case 2:
            return NotificationClosure::DismissedByUser;
        case 3:
            return NotificationClosure::ClosedByApplication;
        default:
            return NotificationClosure::Undefined;
    }
}

}  // namespace

// Signal handlers get this object as a raw pointer, so it must outlive both subscriptions. The
// destructor drops only the cancellable; the loop, context and connection are released by
// shut_down, which has to run first.
struct DesktopNotifications::State {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    // Cancelled when the connection stops, so that a call the service never answers ends then.
    GCancellable* calls = g_cancellable_new();
    guint closed_subscription = 0;
    guint action_subscription = 0;
    std::thread thread;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { g_object_unref(calls); }

    std::mutex mutex;
    // Guarded by the mutex and never reset, so a stopped connection cannot be used again.
    bool stopped = false;
    // Callbacks of the notifications still showing, keyed by the id the service gave; guarded by
    // the mutex.
    std::map<std::uint32_t, NotificationCallbacks> held;

    // Removes the callbacks under the lock and hands them to the caller, who runs them with the
    // lock free, so a callback may itself take the mutex. Because the entry is gone, the first
    // signal wins: after a click on id 7, a later NotificationClosed for 7 finds nothing and the
    // closed callback does not run. Unknown ids give nullopt.
    std::optional<NotificationCallbacks> release(std::uint32_t id) {
        std::lock_guard lock(mutex);
        const auto found = held.find(id);
        if (found == held.end()) {
            return std::nullopt;
        }
        NotificationCallbacks callbacks = std::move(found->second);
        held.erase(found);
        return callbacks;
    }

    static void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        auto callbacks = static_cast<State*>(data)->release(id);
        if (callbacks && callbacks->closed) {
            callbacks->closed(closure_for(reason));
        }
    }

    static void on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
        guint32 id = 0;
        const gchar* action = nullptr;
        // The "&s" format borrows the string from the parameters, so it is not freed and is valid
        // only during this handler.
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (action == nullptr || std::string_view(action) != default_action) {
            return;
        }
        auto callbacks = static_cast<State*>(data)->release(id);
        if (callbacks && callbacks->activated) {
            callbacks->activated();
        }
    }

    // Must run on a thread other than the loop's, which it joins. Later calls return early once
    // the stopped flag is set.
    void shut_down() {
        // A call in flight holds the lock until it ends; it ends now.
        g_cancellable_cancel(calls);
        std::map<std::uint32_t, NotificationCallbacks> dropped;
        {
            std::lock_guard lock(mutex);
            if (stopped) {
                return;
            }
            stopped = true;
            // Moved out under the lock so that the callbacks can be destroyed after it is
            // released.
            dropped = std::move(held);
            held.clear();
        }
        if (loop != nullptr) {
            g_main_loop_quit(loop);
        }
        // Not joinable when starting the thread failed in connect; the rest of the cleanup still
        // has to happen then.
        if (thread.joinable()) {
            thread.join();
        }
        // Comes after the join, so no handler is running on the loop thread while its subscription
        // and connection go away.
        if (connection != nullptr) {
            g_dbus_connection_signal_unsubscribe(connection, closed_subscription);
            g_dbus_connection_signal_unsubscribe(connection, action_subscription);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
            connection = nullptr;
        }
        if (loop != nullptr) {
            g_main_loop_unref(loop);
            loop = nullptr;
        }
        if (context != nullptr) {
            g_main_context_unref(context);
            context = nullptr;
        }
        // The callbacks go last, outside every lock: dropping them may let their owners settle.
        dropped.clear();
    }
};

NotificationConnector::NotificationConnector() : m_attempts(std::make_unique<GioCallStop>()) {}

// Defined here because destroying the unique_ptr needs the complete GioCallStop type, which the
// header only declares.
NotificationConnector::~NotificationConnector() = default;

void NotificationConnector::stop() {
    m_attempts->stop();
}

std::expected<std::shared_ptr<DesktopNotifications>, std::string> NotificationConnector::connect(
    std::chrono::milliseconds limit) {
    using State = DesktopNotifications::State;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        return std::unexpected(error_text(error));
    }
    // The bus may take the connection and then never answer its greeting: the attempt runs on
    // a context of its own, under the limit and the stop.
    GDBusConnection* connection = nullptr;
    GCancellable* attempt = m_attempts->take();
    // The start function uses the address by pointer, so it is freed only after this returns. The
    // attempt is likewise released before any of the returns below.
    const GioCallEnd end = run_gio_call(
        attempt, limit,
        [address](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            g_dbus_connection_new_for_address(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, cancellable, ready, data);
        },
        [&connection, &error](GAsyncResult* result) {
            connection = g_dbus_connection_new_for_address_finish(result, &error);
        });
    m_attempts->release(attempt);
    g_free(address);
    // The attempt may have left a connection or an error behind even though it did not count as
    // completed; both clear calls accept null.
    if (end != GioCallEnd::Completed) {
        g_clear_object(&connection);
        g_clear_error(&error);
        return std::unexpected(std::string(end == GioCallEnd::TimedOut ? notification_connect_timed_out_text
                                                                       : notification_connect_stopped_text));
    }
    if (connection == nullptr) {
        return std::unexpected(error_text(error));
    }

    // From here the state owns the connection, and shut_down is what gives it back.
    auto state = std::make_shared<State>();
    state->context = g_main_context_new();
    state->loop = g_main_loop_new(state->context, FALSE);
    state->connection = connection;
    // Otherwise GDBus could end the whole process when the bus closes the connection.
    g_dbus_connection_set_exit_on_close(state->connection, FALSE);
    // Signal handlers run in the main context that is the thread's default when they are
    // subscribed: this connection's own.
    g_main_context_push_thread_default(state->context);
    state->closed_subscription = g_dbus_connection_signal_subscribe(
        state->connection, service_name, service_interface, "NotificationClosed", service_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &State::on_closed, state.get(), nullptr);
    state->action_subscription = g_dbus_connection_signal_subscribe(
        state->connection, service_name, service_interface, "ActionInvoked", service_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &State::on_action, state.get(), nullptr);
    g_main_context_pop_thread_default(state->context);
    try {
        // The loop and context are captured as plain pointers; they stay valid because shut_down
        // joins this thread before dropping its references to them.
        state->thread = std::thread([loop = state->loop, context = state->context] {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
    } catch (const std::system_error& failure) {
        // Needed explicitly, since the state's destructor would not release the loop, context,
        // subscriptions or connection.
        state->shut_down();
        return std::unexpected(std::string("IO error: ") + failure.what());
    }
    // Built with new because the constructor is private and make_shared could not reach it.
    return std::shared_ptr<DesktopNotifications>(new DesktopNotifications(std::move(state)));
}

DesktopNotifications::DesktopNotifications(std::shared_ptr<State> state) : m_state(std::move(state)) {}

DesktopNotifications::~DesktopNotifications() {
    stop();
}

void DesktopNotifications::stop() {
    m_state->shut_down();
}

std::expected<std::uint32_t, std::string> DesktopNotifications::show(const NotificationContent& content,
                                                                     NotificationCallbacks callbacks) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions go in pairs, an identifier followed by its label, so these two strings make one
    // action.
    g_variant_builder_add(&actions, "s", default_action);
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(content.desktop_entry.c_str()));
    // The service reads the body as markup (links, images, tags); a message is plain text, so
    // its markup characters are escaped. The summary is plain text to the service already.
    gchar* body = g_markup_escape_text(content.body.c_str(), static_cast<gssize>(content.body.size()));
    // The 0 asks for a new notification instead of replacing one, the empty string names no icon,
    // and -1 leaves the expiry to the service. The call copies the strings and consumes both
    // builders, so the body can be freed right after.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", content.application_name.c_str(), 0U, "",
                                         content.title.c_str(), body, &actions, &hints, -1);
    g_free(body);

    // The lock is held across the call so that a signal for the new id, which the connection's
    // thread may receive before the answer is read here, waits until its callbacks are in place.
    std::lock_guard lock(m_state->mutex);
    if (m_state->stopped) {
        // The new variant has a floating reference that the D-Bus call would have consumed;
        // without the call it must be sunk and dropped here, or it leaks.
        g_variant_unref(g_variant_ref_sink(parameters));
        return std::unexpected(std::string("D-Bus error: the notification connection is closed"));
    }
    GError* error = nullptr;
    // Shutting down cancels this call before it asks for the mutex, so the wait here ends early
    // and the lock is freed for it.
    GVariant* reply = g_dbus_connection_call_sync(
        m_state->connection, service_name, service_path, service_interface, "Notify", parameters,
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_milliseconds, m_state->calls, &error);
    if (reply == nullptr) {
        return std::unexpected(error_text(error));
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    // Should the service hand out an id that is still held, the newer callbacks replace the older
    // ones.
    m_state->held.insert_or_assign(id, std::move(callbacks));
    return id;
}

}  // namespace zuvo::platform::notifications
