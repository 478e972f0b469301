/*
 * Opens pseudo-terminals, sizes them, signals process groups and picks the shell to run.
 * open_pseudo_terminal hands its caller the owned controlling descriptor, which set_terminal_size
 * and terminal_foreground_group only borrow as a plain int. A group read from the terminal can go
 * on to signal_process_group. No state is kept between calls.
 */
#include "platform/pseudo_terminal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "platform/os_error.hpp"
#include "platform/process_job.hpp"

namespace zuvo::platform {

std::expected<PseudoTerminal, std::error_code> open_pseudo_terminal(TerminalSize size) {
    // O_NOCTTY keeps the new terminal from becoming this process's own controlling terminal, and
    // O_CLOEXEC closes the descriptor in programs started by exec.
    FileDescriptor controller(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!controller.is_open()) {
        return std::unexpected(last_os_error());
    }
    // The device side can be opened only after it has been granted and then unlocked. An early
    // return here or below closes the controller through its FileDescriptor.
    if (::grantpt(controller.get()) != 0 || ::unlockpt(controller.get()) != 0) {
        return std::unexpected(last_os_error());
    }
    std::array<char, 128> device{};
    // ptsname_r returns the error number itself, so the result is used instead of the last system
    // error.
    if (const int error = ::ptsname_r(controller.get(), device.data(), device.size())) {
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    if (auto sized = set_terminal_size(controller.get(), size); !sized) {
        return std::unexpected(sized.error());
    }
    return PseudoTerminal{std::move(controller), std::filesystem::path(device.data())};
}

bool pseudo_terminals_available() {
    return open_pseudo_terminal(TerminalSize{}).has_value();
}

std::expected<void, std::error_code> set_terminal_size(int controller, TerminalSize size) {
    winsize window{};
    window.ws_col = size.columns;
    window.ws_row = size.rows;
    if (::ioctl(controller, TIOCSWINSZ, &window) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

std::optional<pid_t> terminal_foreground_group(int controller) {
    const pid_t group = ::tcgetpgrp(controller);
    if (group <= 0) {
        return std::nullopt;
    }
    return group;
}

void signal_process_group(pid_t group, GroupSignal signal) {
    // killpg takes 0 to mean the caller's own group, so without this check a missing group would
    // make the program signal itself.
    if (group > 0) {
        ::killpg(group, signal == GroupSignal::HangUp ? SIGHUP : SIGKILL);
    }
}

std::filesystem::path login_shell(const Environment& environment,
                                  const std::optional<std::filesystem::path>& account_shell) {
    if (const auto named = environment.find("SHELL"); named != environment.end()) {
        // A relative path or a file that may not be run is passed over, and the choice falls to
        // the account's shell.
        if (std::filesystem::path shell(named->second); shell.is_absolute() && is_executable_file(shell)) {
            return shell;
        }
    }
    if (account_shell && account_shell->is_absolute() && is_executable_file(*account_shell)) {
        return *account_shell;
    }
    return "/bin/sh";
}

}  // namespace zuvo::platform
