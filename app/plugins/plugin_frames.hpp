#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/plugins/plugin_grant_lookups.hpp"

// The frames in which installed plugins' modules run, and who a host-service call speaks for.
// An external plugin's module never runs in the application's own page: the core serves it into
// a sandboxed frame of its own and gives that frame a capability, an unguessable token that only
// the core and the frame's isolated script world hold. The frame's bridge reports the token with
// every call, and the core answers for the plugin it tied to that token, never for what the
// call's arguments say.
namespace zuvo::app::plugins {

inline constexpr std::size_t plugin_frame_capability_bytes = 32;
// A served frame's name: it says which document to serve into the frame, and is no capability.
inline constexpr std::size_t plugin_frame_name_bytes = 16;

// Why a call may not act for the plugin it names: its frame is unknown, or it names a plugin
// other than its own. Commands without a text of their own on this road answer this one.
inline constexpr std::string_view plugin_caller_refused_text = "This page may not act for that plugin";

// Guarded by one lock; touched from the main thread and the runtime's workers.
class PluginFrames {
public:
    // Ties a new frame to the plugin at that revision; answers the frame's capability.
    std::expected<std::string, std::error_code> open(std::string id, std::string revision);
    // The plugin whose frame holds the capability.
    [[nodiscard]] std::optional<PluginCaller> find(std::string_view capability) const;

    // Opens a frame that the window serves the plugin's document into, and answers the frame's
    // name, which its address carries. The page that asks for it learns the name only; the
    // frame's own bridge claims the capability once its document starts.
    std::expected<std::string, std::error_code> open_served(std::string id, std::string revision);
    // The plugin whose document the named frame shows.
    [[nodiscard]] std::optional<PluginCaller> served(std::string_view name) const;
    // The named frame's capability, handed out once: a second document at the same address,
    // or any later claim, gets none.
    std::optional<std::string> claim(std::string_view name);
    // Forgets the named frame and its capability once the page that held it let it go; a name
    // the table does not hold is no fault.
    void close_served(std::string_view name);
    // Forgets every frame: the page that held them is gone, and so are they.
    void close_all();

private:
    struct ServedFrame {
        PluginCaller caller;
        std::string capability;
        bool claimed = false;
    };

    mutable std::mutex m_lock;
    std::map<std::string, PluginCaller, std::less<>> m_frames;
    std::map<std::string, ServedFrame, std::less<>> m_served;
};

// The caller of a host-service call that names plugin `id` at `revision`, judged by the frame
// the shell reported: the application's own page (no frame) may name only built-in pages, at
// the revision "bundled"; a plugin frame only its own plugin at its own revision. Anything else,
// a frame the core does not know among it, is refused with plugin_caller_refused_text.
std::expected<PluginCaller, std::string> calling_plugin(const PluginFrames& frames,
                                                        const std::optional<std::string>& frame,
                                                        std::string_view id, std::string_view revision);

}  // namespace zuvo::app::plugins
