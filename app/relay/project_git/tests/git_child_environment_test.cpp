// The environment of git children, seen by a real child.
#include "app/relay/project_git/git_child_environment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>

#include "platform/clock.hpp"
#include "platform/process_capture.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::relay::project_git {
namespace {

// Checks the filter twice: first the returned map against the expected one, then the names that a
// real child prints when it is started with that map.
TEST(GitChildEnvironment, ARealChildSeesNoGitSettingsAndNoSearchPath) {
    // The pairs probe the edges of the rule. PATH goes in any letter case but PATHEXT stays, while
    // GIT_ counts only in capitals and only at the start of a name, so git_dir, GITS_X and MYGIT_X
    // stay. The two names with the byte 0xFF show that names which are not valid UTF-8 are handled
    // too.
    const platform::Environment given = {
        {"GIT_DIR", "/elsewhere"},
        {"GIT_CONFIG_COUNT", "1"},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"Path", "/a"},
        {"path", "/b"},
        {"PATH", "/usr/bin"},
        {"git_dir", "kept"},
        {"GITS_X", "kept"},
        {"MYGIT_X", "kept"},
        {"PATHEXT", "kept"},
        {"HOME", "/home/x"},
        {"GIT_\xff", "dropped"},
        {"G\xffT_X", "kept"},
    };
    const platform::Environment kept = env_without_git_variables(given);
    EXPECT_EQ(kept, (platform::Environment{{"G\xffT_X", "kept"},
                                           {"GITS_X", "kept"},
                                           {"HOME", "/home/x"},
                                           {"MYGIT_X", "kept"},
                                           {"PATHEXT", "kept"},
                                           {"git_dir", "kept"}}));

    platform::Runtime runtime({.asynchronous = 1, .blocking = 1});
    platform::SteadyClock clock;
    platform::ProcessCommand command;
    // The full path is given because the child's environment holds no PATH.
    command.program = "/usr/bin/env";
    command.environment = kept;
    const auto captured = runtime.run_to_completion(platform::run_and_capture(
        command, "", {.maximum_output_bytes = 65'536, .deadline = clock.now() + std::chrono::seconds(10)},
        platform::CancelSignal(), clock));
    ASSERT_TRUE(captured);
    std::set<std::string> names;
    std::istringstream lines(captured->output);
    for (std::string line; std::getline(lines, line);) {
        // Only names are compared, as a set, so the order in which the child prints its variables
        // does not matter.
        names.insert(line.substr(0, line.find('=')));
    }
    EXPECT_EQ(names, (std::set<std::string>{"G\xffT_X", "GITS_X", "HOME", "MYGIT_X", "PATHEXT", "git_dir"}));
}

}  // namespace
}  // namespace zuvo::app::relay::project_git
