/*
 * Reads the required `context` command argument as a TerminalContext, or returns failure text.
 */
#include "app/records/terminal_context.hpp"

namespace zuvo::app::records {

std::expected<TerminalContext, std::string> read_terminal_context(const json::CommandArguments& arguments) {
    return arguments.required<TerminalContext>("context");
}

}  // namespace zuvo::app::records
