/*
 * A mutex guards one flag that no path here sets to true, so a hold is refused and a release
 * succeeds, even when repeated.
 */
#include "app/small_commands/keep_awake.hpp"

namespace zuvo::app::small_commands {

std::expected<void, std::string> KeepAwake::update(bool hold) {
    std::lock_guard lock(m_mutex);
    if (hold && !m_held) {
        return std::unexpected(std::string("Keeping the computer awake is only available on macOS"));
    }
    if (!hold) {
        m_held = false;
    }
    return {};
}

bool KeepAwake::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

}  // namespace zuvo::app::small_commands
