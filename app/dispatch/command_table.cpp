/*
 * Finds a command by binary search, so the table must be sorted by name.
 */
#include "app/dispatch/command_table.hpp"

#include <algorithm>

namespace zuvo::app::dispatch {

const DispatcherCommand* find_command(std::span<const DispatcherCommand> table, std::string_view name) {
    if (name.size() < shortest_command_name || name.size() > longest_command_name) {
        return nullptr;
    }
    // The search lands on the first name not below the wanted one, hence the equality check after
    // it.
    const auto found = std::ranges::lower_bound(table, name, {}, &DispatcherCommand::name);
    return found != table.end() && found->name == name ? &*found : nullptr;
}

}  // namespace zuvo::app::dispatch
