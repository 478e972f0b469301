/*
 * Finds the program's own file through /proc and replaces the process image with execv. A
 * successful start never returns, so the text that comes back from one is an error: the lookup's
 * own, or execv's behind a note of what was attempted.
 */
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

namespace {

// Returns only when the program could not be started.
std::string replace_process(std::string file, const std::vector<std::string>& arguments) {
    // The path becomes argv[0], so `arguments` must leave out the program's name.
    std::vector<std::string> owned{std::move(file)};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // Pointers are taken after the last insert, since growing the vector could move the strings
    // and leave them dangling.
    for (std::string& argument : owned) {
        pointers.push_back(argument.data());
    }
    // execv finds the end of the list by this null.
    pointers.push_back(nullptr);
    ::execv(owned.front().c_str(), pointers.data());
    return std::strerror(errno);
}

}  // namespace

std::string restart_running_program(const std::vector<std::string>& arguments) {
    // The updated file, not the replaced one that /proc/self/exe may still name.
    auto program = running_program_path();
    if (!program) {
        return program.error();
    }
    std::string file = program->string();
    // Linux appends this to the link's target once the file is unlinked: "/opt/app (deleted)" is
    // cut back to "/opt/app".
    constexpr std::string_view deleted_suffix = " (deleted)";
    if (file.ends_with(deleted_suffix)) {
        file.resize(file.size() - deleted_suffix.size());
    }
    return "Could not restart Zuvo: " + replace_process(std::move(file), arguments);
}

std::string run_program_beside(std::string_view name, const std::vector<std::string>& arguments) {
    auto program = running_program_path();
    if (!program) {
        return program.error();
    }
    // Taking the parent folder drops a " (deleted)" suffix along with the file name, so none is
    // cut here.
    const std::filesystem::path file = program->parent_path() / name;
    return "Could not start " + file.string() + ": " + replace_process(file.string(), arguments);
}

}  // namespace zuvo::platform::shell
