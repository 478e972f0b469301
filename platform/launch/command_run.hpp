#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"

// Starting the command a launcher runs and waiting for it to end.
namespace zuvo::platform::launch {

// This process's environment, to hand on to the command, and one variable of it.
Environment inherited_environment();
std::optional<std::string> inherited_variable(const std::string& name);

// The file a command word names. A word with a "/" is taken as it is; a bare name is looked for
// as an executable file in each non-empty entry of `child_path`, then of `own_path`, with no
// extension added and never in the current folder. Fails with "program path has no file name"
// (an empty word, or one ending in "/") or "program not found".
std::expected<std::filesystem::path, std::string> resolve_program(std::string_view word,
                                                                  std::string_view child_path,
                                                                  std::string_view own_path);

// Starts the program with `arguments` (the first is its name as the command gave it) and exactly
// `environment`, inheriting the standard streams and the working folder but no other descriptor,
// in this process's group and session. SIGTERM, SIGINT and SIGHUP that reach this process while
// the program runs are handed on to it. Answers its exit code, or 128 + the signal that ended it;
// a failure to start reads as the system's text.
std::expected<int, std::string> run_and_wait(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments,
                                             const Environment& environment);

}  // namespace zuvo::platform::launch
