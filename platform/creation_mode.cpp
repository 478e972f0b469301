/*
 * Applies the process's umask, as read from procfs, to a requested file mode.
 */
#include "platform/creation_mode.hpp"

#include <fstream>
#include <string>

namespace zuvo::platform {

mode_t masked_by_umask(mode_t requested) {
    constexpr mode_t usual_umask = 022;
    mode_t mask = usual_umask;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) {
            try {
                mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (const std::exception&) {
                mask = usual_umask;
            }
            break;
        }
    }
    // Requested 0666 with mask 022 gives 0644; 07777 drops any file type bits.
    return requested & ~mask & 07777;
}

}  // namespace zuvo::platform
