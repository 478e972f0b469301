/*
 * A child shell under flock reports that it has the lock, then polls for a marker file whose
 * creation ends it.
 */
#include "testing/lock_held_elsewhere.hpp"

#include <fstream>
#include <string>

namespace zuvo::testing {

LockHeldElsewhere::LockHeldElsewhere(const std::filesystem::path& path)
    : m_release_marker(path.string() + ".release") {
    // The marker's path reaches the script as `$0`.
    const std::string command = "flock --exclusive --nonblock '" + path.string() +
                                "' sh -c 'echo held; while [ ! -e \"$0\" ]; do sleep 0.02; done' '" +
                                m_release_marker.string() + "'";
    m_child = ::popen(command.c_str(), "r");
    if (m_child == nullptr) {
        return;
    }
    char line[16] = {};
    // A refused lock ends flock without output, leaving this false.
    m_held = std::fgets(line, sizeof line, m_child) != nullptr && std::string(line) == "held\n";
}

LockHeldElsewhere::~LockHeldElsewhere() {
    // The marker must exist before `pclose`, which waits for the child.
    std::ofstream(m_release_marker).put('\n');
    if (m_child != nullptr) {
        ::pclose(m_child);
    }
    std::error_code ignored;
    std::filesystem::remove(m_release_marker, ignored);
}

}  // namespace zuvo::testing
