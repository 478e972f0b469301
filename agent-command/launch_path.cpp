/*
 * Builds the child's PATH by walking the inherited one colon by colon: folder "/l" with "/a::/b:"
 * gives "/l:/a:/b".
 */
#include "agent-command/launch_path.hpp"

namespace zuvo::agent_command {

std::string launch_path(std::string_view folder, std::string_view inherited_path) {
    std::string path(folder);
    while (!inherited_path.empty()) {
        const std::size_t colon = inherited_path.find(':');
        const std::string_view entry = inherited_path.substr(0, colon);
        if (!entry.empty()) {
            path.append(":").append(entry);
        }
        // Without a colon, substr took all that was left, so this entry was the last.
        if (colon == std::string_view::npos) {
            break;
        }
        inherited_path.remove_prefix(colon + 1);
    }
    return path;
}

}  // namespace zuvo::agent_command
