#pragma once

#include <cstdio>
#include <filesystem>

namespace zuvo::testing {

// Another process, flock(1), holding a lock on a file until the object goes away or `release`,
// so tests see a lock that this process cannot release or reuse. A lock that cannot be taken
// fails the running test.
class HeldLock {
public:
    enum class Mode { Shared, Exclusive };

    HeldLock(const std::filesystem::path& file, Mode mode);
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }

    [[nodiscard]] bool held() const { return m_pipe != nullptr; }
    void release();

private:
    std::FILE* m_pipe = nullptr;
    int m_holder = 0;
};

// Whether another process could take the lock right now.
bool lockable_from_outside(const std::filesystem::path& file, HeldLock::Mode mode);

}  // namespace zuvo::testing
