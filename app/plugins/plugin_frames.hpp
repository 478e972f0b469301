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

private:
    mutable std::mutex m_lock;
    std::map<std::string, PluginCaller, std::less<>> m_frames;
};

// The caller of a host-service call that names plugin `id` at `revision`, judged by the frame
// the shell reported: the application's own page (no frame) may name only built-in pages, at
// the revision "bundled"; a plugin frame only its own plugin at its own revision. Anything else,
// a frame the core does not know among it, is refused with plugin_caller_refused_text.
std::expected<PluginCaller, std::string> calling_plugin(const PluginFrames& frames,
                                                        const std::optional<std::string>& frame,
                                                        std::string_view id, std::string_view revision);

}  // namespace zuvo::app::plugins
