/*
 * Drops the file name from the running program's path, so /opt/app/tool gives /opt/app; a failed
 * lookup passes its text on.
 */
#include "platform/shell/resource_folder.hpp"

#include "platform/shell/running_program.hpp"

namespace zuvo::platform::shell {

std::expected<std::filesystem::path, std::string> application_resource_folder() {
    auto program = running_program_path();
    if (!program) {
        return std::unexpected(std::move(program.error()));
    }
    return program->parent_path();
}

}  // namespace zuvo::platform::shell
