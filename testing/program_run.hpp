#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zuvo::testing {

// How a program ended and what it wrote.
struct ProgramRun {
    // The exit code, 128 + the signal that ended it, or -1 when it could not start.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with exactly `arguments` (the first is the name it is started under, which
// need not be its file's) and exactly `environment`, its standard input empty, and waits for it.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment);

}  // namespace zuvo::testing
