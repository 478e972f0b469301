/*
 * Hands out the import slot without waiting: the Slot, built in place, adopts the mutex locked
 * here and unlocks it when destroyed.
 */
#include "app/plugins/imports.hpp"

namespace zuvo::app::plugins {

std::optional<Imports::Slot> Imports::try_take() {
    if (!m_mutex.try_lock()) {
        return std::nullopt;
    }
    return std::optional<Slot>(std::in_place, *this);
}

}  // namespace zuvo::app::plugins
