#pragma once

#include <filesystem>
#include <utility>

namespace zuvo::app::relay::media {

// A folder that belongs to its holder: dropping the holder deletes the folder with all it
// holds, ignoring failures (a later sweep removes what stays behind).
class OwnedFolder {
public:
    explicit OwnedFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    OwnedFolder(OwnedFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    OwnedFolder& operator=(OwnedFolder&& other) noexcept;
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;
    ~OwnedFolder() { remove(); }

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    void remove();

    std::filesystem::path m_path;
};

}  // namespace zuvo::app::relay::media
