#include "plugin-manager/imports/scratch_folder.hpp"

#include "platform/private_files.hpp"
#include "platform/tree_removal.hpp"
#include "plugin-manager/lib/plugin_home.hpp"

namespace zuvo::plugin_manager {

std::expected<ScratchFolder, std::string> ScratchFolder::create(std::string_view prefix) {
    auto created =
        platform::create_folder_with_random_name(std::filesystem::temp_directory_path(), prefix, 12);
    if (!created) {
        return std::unexpected(io_error_text(created.error()));
    }
    return ScratchFolder(std::move(*created));
}

ScratchFolder::~ScratchFolder() {
    // Removed through folder descriptors, so paths deeper than the system's path limit go too.
    if (!m_path.empty()) {
        (void)platform::remove_tree(m_path);
    }
}

}  // namespace zuvo::plugin_manager
