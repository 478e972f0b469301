#pragma once

#include <filesystem>

namespace zuvo::testing {

// The permission bits of what stands at the path (a link's own, not its target's).
unsigned permission_bits(const std::filesystem::path& path);

// Makes a FIFO at the path; false when it could not.
bool make_fifo(const std::filesystem::path& path);

// Sets the process's umask for the life of the object and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    unsigned m_previous;
};

}  // namespace zuvo::testing
