/*
 * Uses flock(1) children to hold a lock until told to stop, or only to test whether one could be
 * had.
 */
#include "testing/held_lock.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "testing/child_process.hpp"

namespace zuvo::testing {
namespace {

std::string mode_option(HeldLock::Mode mode) {
    return mode == HeldLock::Mode::Shared ? "-s" : "-x";
}

}  // namespace

HeldLock::HeldLock(const std::filesystem::path& file, Mode mode) {
    // With `-o` flock alone holds the lock, and `exec` keeps the printed pid valid for the sleep,
    // whose end makes flock exit.
    const std::string command =
        "exec flock -o " + mode_option(mode) + " -n '" + file.string() + "' sh -c 'echo $$; exec sleep 60'";
    m_pipe = ::popen(command.c_str(), "r");
    // A refused lock prints no pid, so the read fails here.
    if (m_pipe != nullptr && std::fscanf(m_pipe, "%d", &m_holder) != 1) {
        ::pclose(m_pipe);
        m_pipe = nullptr;
    }
    if (m_pipe == nullptr) {
        ADD_FAILURE() << "flock could not take the lock on " << file;
    }
}

void HeldLock::release() {
    if (m_pipe == nullptr) {
        return;
    }
    ::kill(m_holder, SIGTERM);
    ::pclose(m_pipe);
    m_pipe = nullptr;
}

bool lockable_from_outside(const std::filesystem::path& file, HeldLock::Mode mode) {
    return command_status("flock -n " + mode_option(mode) + " '" + file.string() + "' true") == 0;
}

}  // namespace zuvo::testing
