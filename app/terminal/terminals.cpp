/*
 * Closes the registry at exit and waits for the stopped terminals against one deadline, so they
 * share the two seconds between them.
 */
#include "app/terminal/terminals.hpp"

#include "core/expected_macros.hpp"

namespace zuvo::app::terminal {

std::expected<void, std::string> Terminals::close_all_at_exit() const {
    ZUVO_ASSIGN_OR_RETURN(const auto stopped, m_registry->close_all());
    const auto deadline = std::chrono::steady_clock::now() + exit_grace;
    for (const auto& terminal : stopped) {
        terminal->finish_by(deadline);
    }
    return {};
}

}  // namespace zuvo::app::terminal
