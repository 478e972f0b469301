/*
 * Keeps each state type-erased under its type, with one mutex guarding the map for adding and
 * lookup.
 */
#include "app/dispatch/managed_states.hpp"

#include <cstdlib>
#include <iostream>

namespace zuvo::app::dispatch {

void ManagedStates::add(std::type_index type, std::shared_ptr<void> state) {
    std::lock_guard lock(m_mutex);
    // emplace leaves an existing entry in place and reports false, which ends the process here.
    if (!m_states.emplace(type, std::move(state)).second) {
        std::cerr << "zuvo: state " << type.name() << " is already managed\n";
        std::abort();
    }
}

std::shared_ptr<void> ManagedStates::lookup(std::type_index type) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_states.find(type);
    return found == m_states.end() ? nullptr : found->second;
}

}  // namespace zuvo::app::dispatch
