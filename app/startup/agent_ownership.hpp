#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/startup/wait_window.hpp"

namespace zuvo::app::startup {

inline constexpr std::string_view agent_still_stopping_text =
    "Erasing didn't finish because an agent is still stopping; nothing was removed. Open Zuvo again to "
    "retry.";

// A running agent holds an exclusive lock on its ".lock" file in the agent ownership folder.
// Succeeds when every such lock can be taken (and is let go again at once), or when the folder
// does not exist.
std::expected<void, std::string> check_agents_stopped(const std::filesystem::path& ownership_folder);

// Repeats the check until it succeeds (true) or the wait's limit has passed (false).
bool wait_for_agents_stopped(const std::filesystem::path& ownership_folder, const WaitPolicy& wait = {});

}  // namespace zuvo::app::startup
