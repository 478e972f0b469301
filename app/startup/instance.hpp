#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/lock_file.hpp"

namespace zuvo::app::startup {

// The two lock files this process holds for its whole life, normally both shared, and the
// number of finished sign-outs when it started.
struct InstanceLocks {
    platform::LockFile sign_in_lock;
    platform::LockFile instance_lock;
    std::uint64_t finished_count_at_start = 0;
};

// The managed state that the start-up guard hands over. Dropping it closes both lock files and
// so releases their locks.
class Instance {
public:
    Instance(std::filesystem::path marker_path, std::filesystem::path finished_sign_outs_path,
             InstanceLocks locks)
        : m_marker_path(std::move(marker_path)),
          m_finished_sign_outs_path(std::move(finished_sign_outs_path)),
          m_locks(std::move(locks)) {}

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    [[nodiscard]] const std::filesystem::path& marker_path() const { return m_marker_path; }
    [[nodiscard]] const std::filesystem::path& finished_sign_outs_path() const {
        return m_finished_sign_outs_path;
    }

    // Runs `work` on the lock files while holding the state's mutex.
    template <typename Work>
    decltype(auto) with_locks(Work&& work) {
        const std::lock_guard guard(m_mutex);
        return std::forward<Work>(work)(m_locks);
    }

    // Set while a sign-out is being prepared, so that a second one is refused without waiting
    // for the mutex.
    [[nodiscard]] std::atomic<bool>& signing_out() { return m_signing_out; }

private:
    std::filesystem::path m_marker_path;
    std::filesystem::path m_finished_sign_outs_path;
    std::mutex m_mutex;
    InstanceLocks m_locks;
    std::atomic<bool> m_signing_out{false};
};

}  // namespace zuvo::app::startup
