/*
 * Plays the desktop's notification daemon for tests, on a bus that can be a private dbus-daemon
 * child. The constructor connects and claims the name on the calling thread, then starts a thread
 * that runs a GLib main loop. Method calls arrive on that loop thread and are recorded in State,
 * while the test's thread waits on a condition variable for them. Signals go the other way, sent
 * from the calling thread over the same connection.
 */
#include "testing/notification_service.hpp"

#include <gio/gio.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zuvo::testing {
namespace {

constexpr const char* interface_description = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// Reads the daemon's first line, its address, within a few seconds.
std::string read_address(int descriptor) {
    // Reading one byte at a time takes nothing after the newline from the pipe. The 5000 ms limit
    // starts anew for each byte; a time-out, an error or the end of the stream drops a partial
    // line and gives an empty string.
    std::string line;
    char character = 0;
    while (line.empty() || line.back() != '\n') {
        pollfd wait{descriptor, POLLIN, 0};
        if (::poll(&wait, 1, 5000) <= 0 || ::read(descriptor, &character, 1) != 1) {
            return {};
        }
        line += character;
    }
    line.pop_back();
    return line;
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
    // --nofork keeps the daemon as the direct child, so the job held in m_daemon is the daemon
    // itself and not a parent that has already exited.
    platform::ProcessCommand command{
        .program = "dbus-daemon",
        .arguments = {"--session", "--nofork", "--nopidfile", "--print-address=1"},
        .working_folder = std::nullopt,
        .environment = platform::current_environment(),
        .input = platform::StandardStream::NullDevice,
        .output = platform::StandardStream::Pipe,
        .error = platform::StandardStream::NullDevice,
    };
    auto daemon = platform::ProcessJob::start(command);
    if (!daemon) {
        return;
    }
    const platform::FileDescriptor output = daemon->take_output();
    m_address = read_address(output.get());
    m_daemon.emplace(std::move(*daemon));
}

// The connection, registration and serving are set before the thread starts; received and next_id
// are shared with it afterwards and need the mutex.
struct NotificationService::State {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    guint registration = 0;
    bool serving = false;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ReceivedNotification> received;
    std::uint32_t next_id = 1;

    // Runs on the loop thread. GDBus itself rejects calls that the interface description lacks or
    // whose argument types differ, so what falls through the three names below is a Notify with
    // the expected arguments.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto& state = *static_cast<State*>(data);
        const std::string_view name = method;
        if (name == "GetCapabilities") {
            const gchar* capabilities[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
            return;
        }
        if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "test", "zuvo", "1", "1.2"));
            return;
        }
        if (name == "CloseNotification") {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        ReceivedNotification notification;
        const gchar* application = nullptr;
        guint32 replaces = 0;
        const gchar* icon = nullptr;
        const gchar* summary = nullptr;
        const gchar* body = nullptr;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        // The &s strings point into parameters, so they are copied into the record; the two
        // iterators are allocated here and must be freed.
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &application, &replaces, &icon, &summary, &body,
                      &actions, &hints, &notification.expire_timeout);
        notification.application = application;
        notification.summary = summary;
        notification.body = body;
        const gchar* action = nullptr;
        // The list is flat, key and label in turn: an action sent as "default", "Open" becomes two
        // entries.
        while (g_variant_iter_next(actions, "&s", &action)) {
            notification.actions.emplace_back(action);
        }
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            // Without type annotations a byte 2 prints as 0x02, and a string keeps its quotes, as
            // in 'email'.
            gchar* printed = g_variant_print(value, FALSE);
            notification.hints.emplace(key, printed);
            g_free(printed);
            g_variant_unref(value);
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        {
            // Number and record are written under one lock, so received stays in id order,
            // starting at 1. The reply goes out later, so a client that has its id is already
            // recorded.
            std::lock_guard lock(state.mutex);
            notification.id = state.next_id++;
            state.received.push_back(notification);
        }
        state.changed.notify_all();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notification.id));
    }

    // With no destination the signal is broadcast; the flush blocks until it has been written out.
    void emit(const char* signal, GVariant* parameters) const {
        g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", signal, parameters, nullptr);
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    }
};

NotificationService::NotificationService(const std::string& bus_address)
    : m_state(std::make_shared<State>()) {
    State& state = *m_state;
    // GDBus delivers an object's calls to the context that is the thread's default at
    // registration. Without this push they would go to the global context, which the loop below
    // does not run.
    g_main_context_push_thread_default(state.context);
    state.connection = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (state.connection != nullptr) {
        g_dbus_connection_set_exit_on_close(state.connection, FALSE);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_description, nullptr);
        static const GDBusInterfaceVTable vtable{&State::on_call, nullptr, nullptr, {}};
        state.registration =
            g_dbus_connection_register_object(state.connection, "/org/freedesktop/Notifications",
                                              node->interfaces[0], &vtable, &state, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // The object is registered before the name is requested, so no caller can find the name
        // without a handler behind it. Flag 4 asks not to be queued behind another owner, and
        // answer 1 means this connection now owns the name.
        GVariant* reply = g_dbus_connection_call_sync(
            state.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4U), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply != nullptr) {
            guint32 answer = 0;
            g_variant_get(reply, "(u)", &answer);
            state.serving = answer == 1;
            g_variant_unref(reply);
        }
    }
    g_main_context_pop_thread_default(state.context);
    // The thread starts even without a connection, so the destructor can join it in either case.
    state.thread = std::thread([&state] {
        g_main_context_push_thread_default(state.context);
        g_main_loop_run(state.loop);
        g_main_context_pop_thread_default(state.context);
    });
}

NotificationService::~NotificationService() {
    State& state = *m_state;
    // Once the loop thread is joined, no on_call can be running, so the connection and State can
    // be taken apart.
    g_main_loop_quit(state.loop);
    state.thread.join();
    if (state.connection != nullptr) {
        if (state.registration != 0) {
            g_dbus_connection_unregister_object(state.connection, state.registration);
        }
        g_dbus_connection_close_sync(state.connection, nullptr, nullptr);
        g_object_unref(state.connection);
    }
    g_main_loop_unref(state.loop);
    g_main_context_unref(state.context);
}

bool NotificationService::serving() const {
    return m_state->serving;
}

std::vector<ReceivedNotification> NotificationService::wait_for(std::size_t count,
                                                                std::chrono::milliseconds limit) {
    std::unique_lock lock(m_state->mutex);
    // The predicate is checked before waiting, so notifications that came earlier count too. At
    // the limit the result is simply shorter than count.
    m_state->changed.wait_for(lock, limit, [&] { return m_state->received.size() >= count; });
    return m_state->received;
}

void NotificationService::click(std::uint32_t id) {
    m_state->emit("ActionInvoked", g_variant_new("(us)", id, "default"));
    close(id, 2);
}

void NotificationService::close(std::uint32_t id, std::uint32_t reason) {
    m_state->emit("NotificationClosed", g_variant_new("(uu)", id, reason));
}

}  // namespace zuvo::testing
