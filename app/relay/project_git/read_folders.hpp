#pragma once

#include <filesystem>
#include <memory>

#include "platform/lock_file.hpp"

namespace zuvo::app::relay::project_git {

// A project read's private folder in the system's temporary folder ("zuvo-project-read-" and six
// letters). The folder itself is locked while its read runs, so a copy starting later tells a
// folder in use from one a killed copy left. Destroying it removes the folder, so a read
// abandoned when the program ends leaves nothing either.
class ReadFolder {
public:
    // Nothing when the folder cannot be made or locked.
    static std::unique_ptr<ReadFolder> create();
    ReadFolder(std::filesystem::path path, platform::LockFile lock);
    ReadFolder(const ReadFolder&) = delete;
    ReadFolder& operator=(const ReadFolder&) = delete;
    ~ReadFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    platform::LockFile m_lock;
};

// Removes the read folders in the temporary folder that no running copy holds: what a copy
// killed mid-read left. Links and files are left alone.
void sweep_abandoned_read_folders();

}  // namespace zuvo::app::relay::project_git
