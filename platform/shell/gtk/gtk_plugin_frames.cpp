/*
 * Carries calls from plugin frames to the shell and messages back to them. A call leaves the page
 * as a DOM event, is picked up in a separate script world and is posted with the frame's
 * capability. What goes back is queued under that capability in a Link and sent as one JSON array
 * once the world's script has a message waiting for its reply. A reply uses up the waiting
 * message, so the script posts a new listen after each batch, and messages delivered in between
 * stay queued.
 */
#include "platform/shell/gtk/gtk_plugin_frames.hpp"

#include <utility>

#include "core/json/writer.hpp"
#include "platform/shell/app_origin.hpp"

namespace zuvo::platform::shell::gtk {
namespace {

// Names both the world the script is injected into and the world its handler is registered in;
// were the two to differ, the script would find no handler and return at once.
constexpr const char* plugin_frame_world_name = "zuvo-plugin-frame";

// The world's half. It claims the capability for the address its document was served at before
// any of the page's scripts run; calls posted before the claim is answered wait for it. Every
// reply to its waiting message is a batch of messages for the page, handed on as events.
constexpr std::string_view plugin_frame_world_script = R"js((() => {
  if (location.protocol !== "zuvo-plugin:") return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.zuvoPluginFrame;
  if (!handler) return;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const deliver = (text) => window.dispatchEvent(new CustomEvent("zuvo-ipc-answer", { detail: text }));
  let frame = null;
  const waiting = [];
  const send = (call) => post({ frame, call });
  const listen = () => post({ frame, listen: true }).then((batch) => {
    if (typeof batch === "string") for (const text of JSON.parse(batch)) deliver(text);
    listen();
  }, () => {});
  window.addEventListener("zuvo-ipc-call", (event) => {
    if (typeof event.detail !== "string") return;
    if (frame === null) waiting.push(event.detail);
    else send(event.detail);
  });
  post({ claim: location.href }).then((capability) => {
    if (typeof capability !== "string") return;
    frame = capability;
    listen();
    for (const call of waiting.splice(0)) send(call);
  }, () => {});
})();
)js";

}  // namespace

void add_plugin_frame_bridge(WebKitUserContentManager* content, std::string_view page_script) {
    const std::string pattern = std::string(plugin_frame_scheme) + "://*/*";
    // The null entry ends the list, and `pattern` must stay alive while its pointer is in use
    // here.
    const char* const allow_list[] = {pattern.c_str(), nullptr};
    // A string_view need not end in a null byte, which the C function relies on, so the script is
    // copied into a string first.
    const std::string page(page_script);
    WebKitUserScript* page_half =
        webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, page_half);
    webkit_user_script_unref(page_half);
    const std::string world(plugin_frame_world_script);
    WebKitUserScript* world_half = webkit_user_script_new_for_world(
        world.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        plugin_frame_world_name, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, world_half);
    webkit_user_script_unref(world_half);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, plugin_frame_handler_name,
                                                                           plugin_frame_world_name);
}

void reply_with_text(WebKitScriptMessageReply* reply, JSCContext* context,
                     const std::optional<std::string>& text) {
    // No text becomes JavaScript null, which the world script's `typeof` checks tell apart from a
    // string.
    JSCValue* value = text ? jsc_value_new_string(context, text->c_str()) : jsc_value_new_null(context);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

PluginFrameLinks::~PluginFrameLinks() {
    clear();
}

void PluginFrameLinks::forget(const std::string& capability) {
    if (const auto found = m_links.find(capability); found != m_links.end()) {
        release(found->second);
        m_links.erase(found);
    }
}

void PluginFrameLinks::clear() {
    for (auto& [capability, link] : m_links) {
        release(link);
    }
    m_links.clear();
}

// Link has no destructor, so a path that drops one has to come through here or both references
// leak. The pointers are cleared, which makes a second call do nothing.
void PluginFrameLinks::release(Link& link) {
    if (link.reply != nullptr) {
        webkit_script_message_reply_unref(link.reply);
        g_object_unref(link.context);
        link.reply = nullptr;
        link.context = nullptr;
    }
}

void PluginFrameLinks::listen(const std::string& capability, WebKitScriptMessageReply* reply,
                              JSCContext* context) {
    // This is where a frame's entry comes into being; deliver drops a message whose capability has
    // none.
    Link& link = m_links[capability];
    // While a reply is held the queue is empty, because deliver flushes at once, so the older
    // message is answered with `[]`.
    if (link.reply != nullptr) {
        flush(link);
    }
    // Both are kept beyond the signal that brought them, so each needs a reference of its own
    // until flush or release.
    link.reply = webkit_script_message_reply_ref(reply);
    link.context = JSC_CONTEXT(g_object_ref(context));
    if (!link.queued.empty()) {
        flush(link);
    }
}

void PluginFrameLinks::deliver(const std::string& capability, std::string message) {
    const auto found = m_links.find(capability);
    if (found == m_links.end()) {
        return;
    }
    Link& link = found->second;
    link.queued.push_back(std::move(message));
    if (link.reply != nullptr) {
        flush(link);
    }
}

void PluginFrameLinks::flush(Link& link) {
    // Each message is JSON text and is written as a string inside the array, so `{"ok":1}` goes
    // out as `["{\"ok\":1}"]` and the script hands the inner text on unparsed. Past the opening
    // bracket the size exceeds 1, which is when a comma is due.
    std::string batch = "[";
    for (const std::string& message : link.queued) {
        if (batch.size() > 1) {
            batch += ',';
        }
        json::Writer(batch).write_string(message);
    }
    batch += ']';
    link.queued.clear();
    reply_with_text(link.reply, link.context, batch);
    // A reply can be used once, so the link goes back to holding none until the next listen.
    webkit_script_message_reply_unref(link.reply);
    g_object_unref(link.context);
    link.reply = nullptr;
    link.context = nullptr;
}

}  // namespace zuvo::platform::shell::gtk
