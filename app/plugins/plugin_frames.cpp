/*
 * Keeps two tables under one lock: capabilities to callers, and served frame names to a caller
 * with its capability. Opening a served frame fills both, and closing it empties both, so a
 * capability ends with its frame. The capability is claimed once by name; calling_plugin later
 * looks it up to decide whom a host call speaks for.
 */
#include "app/plugins/plugin_frames.hpp"

#include <array>
#include <cstdint>

#include "core/text/hex.hpp"
#include "platform/random_bytes.hpp"
#include "plugin-manager/lib/bundled_plugins.hpp"

namespace zuvo::app::plugins {
namespace {

// Writes two hex digits per byte, so the 32-byte capability becomes 64 characters and the 16-byte
// name 32. If the random source fails, the error is returned and no token exists.
template <std::size_t Bytes>
std::expected<std::string, std::error_code> random_hex() {
    std::array<std::uint8_t, Bytes> token{};
    if (auto filled = platform::fill_random_bytes(token); !filled) {
        return std::unexpected(filled.error());
    }
    return text::hex_encode(token);
}

std::unexpected<std::string> caller_refused() {
    return std::unexpected(std::string(plugin_caller_refused_text));
}

}  // namespace

std::expected<std::string, std::error_code> PluginFrames::open(std::string id, std::string revision) {
    auto capability = random_hex<plugin_frame_capability_bytes>();
    if (!capability) {
        return capability;
    }
    const std::scoped_lock hold(m_lock);
    m_frames.insert_or_assign(*capability, PluginCaller::plugin_frame(std::move(id), std::move(revision)));
    return capability;
}

std::expected<std::string, std::error_code> PluginFrames::open_served(std::string id, std::string revision) {
    auto name = random_hex<plugin_frame_name_bytes>();
    if (!name) {
        return name;
    }
    // open takes m_lock itself and the mutex is not recursive, so this method may lock only
    // afterwards. The strings are passed as copies because the served entry below needs them too.
    // A failure here or above leaves neither table changed.
    auto capability = open(id, revision);
    if (!capability) {
        return capability;
    }
    const std::scoped_lock hold(m_lock);
    m_served.insert_or_assign(
        *name,
        ServedFrame{PluginCaller::plugin_frame(std::move(id), std::move(revision)), std::move(*capability)});
    return name;
}

std::optional<PluginCaller> PluginFrames::served(std::string_view name) const {
    const std::scoped_lock hold(m_lock);
    const auto found = m_served.find(name);
    if (found == m_served.end()) {
        return std::nullopt;
    }
    return found->second.caller;
}

// The check and the mark happen under one hold of the lock, so of two simultaneous claims only one
// gets the capability.
std::optional<std::string> PluginFrames::claim(std::string_view name) {
    const std::scoped_lock hold(m_lock);
    const auto found = m_served.find(name);
    if (found == m_served.end() || found->second.claimed) {
        return std::nullopt;
    }
    found->second.claimed = true;
    return found->second.capability;
}

void PluginFrames::close_served(std::string_view name) {
    const std::scoped_lock hold(m_lock);
    const auto found = m_served.find(name);
    if (found == m_served.end()) {
        return;
    }
    // The capability is read from the served entry, so it has to be erased from m_frames before
    // that entry is destroyed.
    m_frames.erase(found->second.capability);
    m_served.erase(found);
}

void PluginFrames::close_all() {
    const std::scoped_lock hold(m_lock);
    m_frames.clear();
    m_served.clear();
}

std::optional<PluginCaller> PluginFrames::find(std::string_view capability) const {
    const std::scoped_lock hold(m_lock);
    const auto found = m_frames.find(capability);
    if (found == m_frames.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Without a frame the revision alone decides: anything but the bundled one is refused. With a
// frame, the id and revision in the call must both equal those stored at opening, so a frame
// opened at an older revision cannot speak for a newer one.
std::expected<PluginCaller, std::string> calling_plugin(const PluginFrames& frames,
                                                        const std::optional<std::string>& frame,
                                                        std::string_view id, std::string_view revision) {
    if (!frame) {
        if (revision != plugin_manager::bundled_revision) {
            return caller_refused();
        }
        return PluginCaller::built_in_page(std::string(id));
    }
    auto caller = frames.find(*frame);
    // An unknown or closed frame gets the same refusal as a mismatch, so the text does not reveal
    // which it was.
    if (!caller || caller->id() != id || caller->revision() != revision) {
        return caller_refused();
    }
    return std::move(*caller);
}

}  // namespace zuvo::app::plugins
