#pragma once

#include <expected>
#include <mutex>
#include <string>

namespace zuvo::app::small_commands {

// Whether the computer is being kept awake for the interface. Nothing on this platform can
// hold it, so the flag stays false.
class KeepAwake {
public:
    // Holding fails; releasing always succeeds.
    std::expected<void, std::string> update(bool hold);
    [[nodiscard]] bool held() const;

private:
    mutable std::mutex m_mutex;
    bool m_held = false;
};

}  // namespace zuvo::app::small_commands
