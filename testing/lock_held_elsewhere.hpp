#pragma once

#include <cstdio>
#include <filesystem>

namespace zuvo::testing {

// Holds an exclusive lock on a file from another process (flock(1) in a child shell) until the
// object goes away, so tests see a lock that this process cannot release or reuse.
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const std::filesystem::path& path);
    ~LockHeldElsewhere();
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

    // True once the child reported that it holds the lock.
    [[nodiscard]] bool held() const { return m_held; }

private:
    std::filesystem::path m_release_marker;
    FILE* m_child = nullptr;
    bool m_held = false;
};

}  // namespace zuvo::testing
