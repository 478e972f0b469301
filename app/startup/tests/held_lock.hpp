/*
 * Takes and probes flock(1) locks from separate processes. The fixture starts flock through a
 * pipe, reads the pid of the command run under it, and ends that command to free the lock.
 */
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zuvo::app::startup {

// Another process, flock(1), holding a lock on a file until the fixture goes away.
class HeldLock {
public:
    enum class Mode { Shared, Exclusive };

    HeldLock(const std::filesystem::path& file, Mode mode) {
        // With -o only flock keeps the lock's descriptor, so the lock ends when flock does, at
        // release or after the 60-second sleep. The inner exec keeps the pid that echo printed.
        std::string command = "exec flock -o ";
        command.append(mode == Mode::Shared ? "-s" : "-x").append(" -n '").append(file.string());
        command.append("' sh -c 'echo $$; exec sleep 60'");
        m_pipe = ::popen(command.c_str(), "r");
        if (m_pipe == nullptr || std::fscanf(m_pipe, "%d", &m_holder) != 1) {
            throw std::runtime_error("flock could not take the lock on " + file.string());
        }
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }

    // pclose waits for flock to exit, so the lock is free on return; a second call does nothing.
    void release() {
        if (m_pipe == nullptr) {
            return;
        }
        ::kill(m_holder, SIGTERM);
        ::pclose(m_pipe);
        m_pipe = nullptr;
    }

private:
    std::FILE* m_pipe = nullptr;
    pid_t m_holder = 0;
};

// Whether another process could take the lock right now.
inline bool lockable_from_outside(const std::filesystem::path& file, HeldLock::Mode mode) {
    std::string command = "flock -n ";
    command.append(mode == HeldLock::Mode::Shared ? "-s" : "-x")
        .append(" '")
        .append(file.string())
        .append("' true");
    return std::system(command.c_str()) == 0;
}

}  // namespace zuvo::app::startup
