#include "app/relay/project_git/read_folders.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "app/relay/project_git/project_reads.hpp"
#include "platform/no_follow.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::relay::project_git {
namespace {

constexpr std::size_t folder_name_random_characters = 6;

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
    if (!lock || !lock->try_lock(platform::LockMode::Exclusive)) {
        platform::remove_tree_quietly(*created);
        return nullptr;
    }
    return std::make_unique<ReadFolder>(std::move(*created), std::move(*lock));
}

ReadFolder::ReadFolder(std::filesystem::path path, platform::LockFile lock)
    : m_path(std::move(path)), m_lock(std::move(lock)) {}

ReadFolder::~ReadFolder() {
    platform::remove_tree_quietly(m_path);
}

void sweep_abandoned_read_folders() {
    std::error_code error;
    const auto temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
    for (const auto& folder : platform::folders_named_with_prefix(temporary, repository_read_folder_prefix)) {
        auto lock = platform::LockFile::open_folder(folder);
        if (lock && lock->try_lock(platform::LockMode::Exclusive)) {
            platform::remove_tree_quietly(folder);
        }
    }
}

}  // namespace zuvo::app::relay::project_git
