#pragma once

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temporary_folder.hpp"

namespace zuvo::testing {

struct ChildRun {
    std::vector<nlohmann::json> lines;
    int exit_status = -1;
};

// Runs a headless program as a child process with the given input lines on its standard input
// and reads every line it wrote to standard output.
inline ChildRun run_ipc_child(const std::string& program, const std::vector<std::string>& input_lines) {
    zuvo::testing::TemporaryFolder folder;
    const auto input = folder / "input";
    const auto output = folder / "output";
    {
        std::ofstream stream(input);
        for (const std::string& line : input_lines) {
            stream << line << '\n';
        }
    }
    const std::string command = program + " < '" + input.string() + "' > '" + output.string() + "'";
    const int status = std::system(command.c_str());
    ChildRun run;
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        run.lines.push_back(nlohmann::json::parse(line));
    }
    return run;
}

inline std::string zuvo_ipc_stdio() {
    return (std::filesystem::path(ZUVO_BINARY_DIR) / "app" / "zuvo").string() + " --ipc-stdio";
}

inline std::string ipc_test_host(unsigned grace_milliseconds) {
    return (std::filesystem::path(ZUVO_BINARY_DIR) / "app" / "zuvo_ipc_test_host").string() + " " +
           std::to_string(grace_milliseconds);
}

}  // namespace zuvo::testing
