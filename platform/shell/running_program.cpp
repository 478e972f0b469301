#include "platform/shell/running_program.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zuvo::platform::shell {

std::expected<std::filesystem::path, std::string> running_program_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected("Could not find the running program: " + error.message());
    }
    return path;
}

std::string restart_running_program(const std::vector<std::string>& arguments) {
    // The updated file, not the replaced one that /proc/self/exe may still name.
    auto program = running_program_path();
    if (!program) {
        return program.error();
    }
    std::string file = program->string();
    constexpr std::string_view deleted_suffix = " (deleted)";
    if (file.ends_with(deleted_suffix)) {
        file.resize(file.size() - deleted_suffix.size());
    }
    std::vector<std::string> owned{file};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : owned) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    ::execv(file.c_str(), pointers.data());
    return "Could not restart Zuvo: " + std::string(std::strerror(errno));
}

}  // namespace zuvo::platform::shell
