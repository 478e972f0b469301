#pragma once

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/temporary_folder.hpp"

namespace zuvo::testing {

struct ChildRun {
    std::vector<nlohmann::json> lines;
    // The same lines byte for byte, as the program wrote them.
    std::vector<std::string> texts;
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
        run.texts.push_back(std::move(line));
    }
    return run;
}

inline std::string zuvo_ipc_stdio() {
    return (std::filesystem::path(ZUVO_BINARY_DIR) / "app" / "zuvo").string() + " --ipc-stdio";
}

// Runs `zuvo --ipc-stdio` once over the lines with its home and data folders below `home`, and
// gives each answer by its callback, or nothing when the program did not end with status 0.
inline std::optional<std::map<std::uint64_t, nlohmann::json>> zuvo_ipc_answers(
    const std::filesystem::path& home, const std::vector<std::string>& input_lines) {
    const std::string environment = "env HOME='" + home.string() + "' XDG_CONFIG_HOME='" +
                                    (home / "config").string() + "' XDG_DATA_HOME='" +
                                    (home / "data").string() + "' XDG_CACHE_HOME='" +
                                    (home / "cache").string() + "' ";
    const ChildRun run = run_ipc_child(environment + zuvo_ipc_stdio(), input_lines);
    if (run.exit_status != 0) {
        return std::nullopt;
    }
    std::map<std::uint64_t, nlohmann::json> answers;
    for (const nlohmann::json& line : run.lines) {
        if (line.contains("callback")) {
            answers[line.at("callback").get<std::uint64_t>()] = line;
        }
    }
    return answers;
}

inline std::string ipc_test_host(unsigned grace_milliseconds) {
    return (std::filesystem::path(ZUVO_BINARY_DIR) / "app" / "zuvo_ipc_test_host").string() + " " +
           std::to_string(grace_milliseconds);
}

}  // namespace zuvo::testing
