#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "platform/pseudo_terminal.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::terminal {

// One read of a terminal: the output taken, and once the shell has ended and all of its output
// has been taken, its exit code (128 + N for a shell ended by signal N).
struct TerminalReadAnswer {
    std::string output;
    bool ended = false;
    std::optional<int> exit_code;
};

// A live terminal as the registry holds it.
class TerminalHandle {
public:
    virtual ~TerminalHandle() = default;

    virtual platform::Task<TerminalReadAnswer> read() = 0;
    virtual std::expected<void, std::string> write(std::string data) = 0;
    virtual std::expected<void, std::string> resize(platform::TerminalSize size) = 0;
    // The stop work of a close; it returns at once and the terminal ends shortly after.
    virtual void stop() = 0;
    // At the end of the process, after `stop`: waits until the deadline at most for the terminal
    // to end, then ends it.
    virtual void finish_by(std::chrono::steady_clock::time_point deadline) = 0;
};

}  // namespace zuvo::app::terminal
