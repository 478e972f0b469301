/*
 * Makes, locks and removes the temporary folder that a project read works in. The exclusive lock
 * on the folder itself ties the two halves together: create() takes it before handing the folder
 * out, and the sweep deletes only folders whose lock it can take. remove() retries with pauses and
 * records success in m_removed, and the destructor makes one quiet attempt when that flag is still
 * unset.
 */
#include "app/relay/project_git/read_folders.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "app/relay/project_git/project_reads.hpp"
#include "platform/clock.hpp"
#include "platform/no_follow.hpp"
#include "platform/private_files.hpp"
#include "platform/tree_removal.hpp"
#include "platform/warning_sink.hpp"

namespace zuvo::app::relay::project_git {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t folder_name_random_characters = 6;
constexpr int removal_attempts = 20;
constexpr auto removal_pause = 50ms;

}  // namespace

std::unique_ptr<ReadFolder> ReadFolder::create() {
    std::error_code error;
    const auto temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        return nullptr;
    }
    auto created = platform::create_folder_with_random_name(temporary, repository_read_folder_prefix,
                                                            folder_name_random_characters);
    if (!created) {
        return nullptr;
    }
    auto lock = platform::LockFile::open_folder(*created);
    // A folder that cannot be locked is deleted at once, because without the lock a sweep would
    // take it for an abandoned one.
    if (!lock || !lock->try_lock(platform::LockMode::Exclusive)) {
        platform::remove_tree_quietly(*created);
        return nullptr;
    }
    return std::make_unique<ReadFolder>(std::move(*created), std::move(*lock));
}

ReadFolder::ReadFolder(std::filesystem::path path, platform::LockFile lock)
    : m_path(std::move(path)), m_lock(std::move(lock)) {}

ReadFolder::~ReadFolder() {
    if (!m_removed) {
        platform::remove_tree_quietly(m_path);
    }
}

platform::Task<void> ReadFolder::remove() {
    platform::SteadyClock pauses;
    // The first attempt runs at once and no pause follows the last, so 20 attempts wait at most 19
    // times 50 ms, about 950 ms.
    for (int attempt = 1; attempt <= removal_attempts; ++attempt) {
        if (platform::remove_tree(m_path)) {
            m_removed = true;
            co_return;
        }
        if (attempt < removal_attempts) {
            co_await pauses.wait_for(removal_pause);
        }
    }
    platform::warn(repository_removal_warning, m_path.string());
}

void sweep_abandoned_read_folders() {
    std::error_code error;
    const auto temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
    for (const auto& folder : platform::folders_named_with_prefix(temporary, repository_read_folder_prefix)) {
        auto lock = platform::LockFile::open_folder(folder);
        // The lock lives until the end of this pass of the loop, so it is still held while the
        // folder is removed.
        if (lock && lock->try_lock(platform::LockMode::Exclusive)) {
            platform::remove_tree_quietly(folder);
        }
    }
}

}  // namespace zuvo::app::relay::project_git
