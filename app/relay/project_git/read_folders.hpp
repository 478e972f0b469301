#pragma once

#include <filesystem>
#include <memory>

#include "platform/lock_file.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::relay::project_git {

// A project read's private folder in the system's temporary folder ("zuvo-project-read-" and six
// letters). The folder itself is locked while its read runs, so a copy starting later tells a
// folder in use from one a killed copy left. A read removes it when done; destroying it removes
// a folder that is still there, so a read abandoned when the program ends leaves nothing either.
class ReadFolder {
public:
    // Nothing when the folder cannot be made or locked.
    static std::unique_ptr<ReadFolder> create();
    ReadFolder(std::filesystem::path path, platform::LockFile lock);
    ReadFolder(const ReadFolder&) = delete;
    ReadFolder& operator=(const ReadFolder&) = delete;
    ~ReadFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

    // Removes the folder, trying again for a while when it does not go at once (a child that is
    // still ending may write in it), and warns when it stays.
    platform::Task<void> remove();

private:
    std::filesystem::path m_path;
    platform::LockFile m_lock;
    bool m_removed = false;
};

// Removes the read folders in the temporary folder that no running copy holds: what a copy
// killed mid-read left. Links and files are left alone.
void sweep_abandoned_read_folders();

}  // namespace zuvo::app::relay::project_git
