#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zuvo::plugin_manager {

// A new private folder in the system's temporary folder that an import works in. It is removed
// with everything in it on every way out; a failure to remove it is ignored.
class ScratchFolder {
public:
    static std::expected<ScratchFolder, std::string> create(std::string_view prefix);
    ScratchFolder(ScratchFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    explicit ScratchFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

}  // namespace zuvo::plugin_manager
