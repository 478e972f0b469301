#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform::shell {

// The file of the program that runs now.
std::expected<std::filesystem::path, std::string> running_program_path();

// Replaces this process with a fresh start of the program file with the same arguments; returns
// only with the failure text.
std::string restart_running_program(const std::vector<std::string>& arguments);

// Replaces this process with the program file `name` in the running program's folder, given
// `arguments`; returns only with the failure text.
std::string run_program_beside(std::string_view name, const std::vector<std::string>& arguments);

}  // namespace zuvo::platform::shell
