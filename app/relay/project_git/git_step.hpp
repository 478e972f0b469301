#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "app/relay/project_git/git_context.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::relay::project_git {

inline constexpr std::size_t git_output_limit = 4'194'304;
inline constexpr int cancelled_status = 499;
inline constexpr int failed_status = 502;
inline constexpr int deadline_status = 503;

// The standard output of one git run, or an HTTP-like status.
using GitStepResult = std::expected<std::string, int>;

// Runs the context's program with the arguments in the read's folder, in a job of its own, under
// three branches raced together: the output (more than 4 MiB fails at once, without waiting for
// the exit; then the exit, which must be 0; then the folder size), the deadline (503) and the
// cancel (499), and the folder size every 100 ms (502 past the limit). The child's standard
// error is never read. A step that finds the read cancelled or out of time starts nothing.
platform::Task<GitStepResult> run_git_step(const GitContext& context, std::vector<std::string> arguments);

}  // namespace zuvo::app::relay::project_git
