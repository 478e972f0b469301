#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/file_descriptor.hpp"

namespace zuvo::platform {

struct TerminalSize {
    std::uint16_t columns = 80;
    std::uint16_t rows = 24;
};

// The controlling side of a new pseudo-terminal, and the path of the device a program opens
// as its terminal. Neither end is inherited by children started later.
struct PseudoTerminal {
    FileDescriptor controller;
    std::filesystem::path device;
};

std::expected<PseudoTerminal, std::error_code> open_pseudo_terminal(TerminalSize size);

// Whether this system gives out pseudo-terminals at all.
bool pseudo_terminals_available();

std::expected<void, std::error_code> set_terminal_size(int controller, TerminalSize size);

// The process group that the terminal runs in its foreground, when it has one.
std::optional<pid_t> terminal_foreground_group(int controller);

enum class GroupSignal { HangUp, Kill };

// Best effort: a group that has already gone is no failure.
void signal_process_group(pid_t group, GroupSignal signal);

// The person's login shell: $SHELL of `environment` when it names an absolute executable, else
// the shell of the account database, else /bin/sh.
std::filesystem::path login_shell(const Environment& environment,
                                  const std::optional<std::filesystem::path>& account_shell);

}  // namespace zuvo::platform
