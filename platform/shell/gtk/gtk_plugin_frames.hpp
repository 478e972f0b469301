#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bridge of the frames that installed plugins' pages run in. Such a frame is no page of the
// application's own: it gets a script world of its own, in which its bridge claims the frame's
// capability once, when its document starts, and then sends it with every call. The page's
// scripts share the frame but not that world, so they can post calls but never read or choose
// the capability. Answers and events go back the same road: the bridge keeps one message
// waiting for a reply, and the shell replies with whatever has queued for that frame.
namespace zuvo::platform::shell::gtk {

// The message handler of the frames' world, the only one in it.
inline constexpr const char* plugin_frame_handler_name = "zuvoPluginFrame";

// Adds both halves of the frames' bridge to the main window's content: `page_script` (the same
// page half as the application's own pages have) in the frames' own world, and the world's half,
// both only in frames at the plugin frame scheme, and registers the handler with replies.
void add_plugin_frame_bridge(WebKitUserContentManager* content, std::string_view page_script);

// What waits to reach each frame, by capability; belongs to the main thread.
class PluginFrameLinks {
public:
    PluginFrameLinks() = default;
    PluginFrameLinks(const PluginFrameLinks&) = delete;
    PluginFrameLinks& operator=(const PluginFrameLinks&) = delete;
    ~PluginFrameLinks();

    // The frame's bridge asks for what has queued; answered at once when something has, else
    // when something does. A second listen replaces the first, which gets an empty batch.
    void listen(const std::string& capability, WebKitScriptMessageReply* reply, JSCContext* context);
    // One message for the frame, as the application's own pages get it. A frame listens before
    // its first call, so a message for a frame that never listened, or that went with its page,
    // has no one to reach and is dropped.
    void deliver(const std::string& capability, std::string message);
    // Forgets the frame once its page has let it go; its waiting message is released unanswered.
    void forget(const std::string& capability);
    // Forgets every frame once the page that held them starts another load.
    void clear();

private:
    struct Link {
        std::vector<std::string> queued;
        WebKitScriptMessageReply* reply = nullptr;
        JSCContext* context = nullptr;
    };
    static void flush(Link& link);
    static void release(Link& link);

    std::map<std::string, Link, std::less<>> m_links;
};

// Replies to a frame's message with one text, or with null.
void reply_with_text(WebKitScriptMessageReply* reply, JSCContext* context,
                     const std::optional<std::string>& text);

}  // namespace zuvo::platform::shell::gtk
