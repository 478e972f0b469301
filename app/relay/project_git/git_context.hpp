#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/secret.hpp"
#include "platform/cancellation.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"

namespace zuvo::app::relay::project_git {

inline constexpr std::uint64_t repository_size_limit = 134'217'728;

// What every git step of one read shares. `environment` is all the child sees; it holds the
// read's authorisation header, which is a bearer token for the relay's time window, so it is
// never logged or put on a command line.
struct GitContext {
    std::filesystem::path program = "git";
    std::filesystem::path directory;
    platform::Environment environment;
    platform::Clock::time_point deadline;
    platform::CancelSignal cancelled;
    // Deadlines and the size watch run on it; it outlives the read.
    std::shared_ptr<platform::Clock> clock;
    std::uint64_t size_limit = repository_size_limit;
};

// Trusted by git beside the system's certificates: only the test programs name one, so that git
// reaches a loopback server.
struct GitTestAuthority {
    std::filesystem::path certificate_file;
};

// The child's whole environment: this process's own without any GIT_ variable or PATH of any
// letter case, then PATH as this process has it, no system or global configuration, no prompt,
// no search above the read's parent folder, and the locked settings with the header first.
platform::Environment git_environment(const std::filesystem::path& directory, const SecretBytes& header_line,
                                      const std::optional<GitTestAuthority>& test_authority);

}  // namespace zuvo::app::relay::project_git
