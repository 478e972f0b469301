/*
 * Deletes a folder tree once its holder lets go; an empty path means that nothing is held.
 */
#include "app/relay/media/owned_folder.hpp"

#include "platform/private_files.hpp"

namespace zuvo::app::relay::media {

OwnedFolder& OwnedFolder::operator=(OwnedFolder&& other) noexcept {
    if (this != &other) {
        // The old folder goes first, since its path is lost once overwritten.
        remove();
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

void OwnedFolder::remove() {
    if (!m_path.empty()) {
        platform::remove_tree_quietly(m_path);
        m_path.clear();
    }
}

}  // namespace zuvo::app::relay::media
