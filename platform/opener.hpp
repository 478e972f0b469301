#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/runtime.hpp"

namespace zuvo::platform {

enum class OpenFailureKind {
    // Empty, or shaped like an option of the opener program.
    TargetRefused,
    NoOpenerProgram,
    StartFailed,
    OpenerFailed,
};

struct OpenFailure {
    OpenFailureKind kind;
    std::error_code error;
    std::optional<int> exit_code;
};

// Hands a URL or a path to the desktop's opener (xdg-open, else gio open) as one argument,
// never through a shell. The opener runs with the given environment, which must carry the
// session's variables (DISPLAY, DBUS_SESSION_BUS_ADDRESS, PATH); what it starts keeps running.
// An opener still busy after ten seconds is left to finish on its own and counts as success.
Task<std::expected<void, OpenFailure>> open_externally(std::string target, Environment environment,
                                                       Clock& clock);

}  // namespace zuvo::platform
