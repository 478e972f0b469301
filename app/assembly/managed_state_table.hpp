#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "app/dispatch/managed_states.hpp"

namespace zuvo::app::assembly {

// When a state comes into being: with the other states at start-up, or in the setup step once
// the event loop is ready.
enum class StatePhase { StartUp, SetupStep };

// What the creators know of the run beyond the environment.
struct StateInputs {
    // The roaming folder joined with the identifier of the running build; absent when the roaming
    // folder is unknown.
    std::optional<std::filesystem::path> application_data;
};

using StateCreator = void (*)(dispatch::ManagedStates&, const StateInputs&);

// One managed state of the application, in registration order. A row without a creator belongs
// to a service that is not built yet: its state is simply absent, and commands that need it
// answer the state text.
struct ManagedStateRow {
    std::string_view name;
    StatePhase phase;
    StateCreator create = nullptr;

    [[nodiscard]] bool built() const { return create != nullptr; }
};

std::span<const ManagedStateRow> managed_state_rows();

// Creators that stand in for a row's own, by the row's name: the test host builds some states
// over loopback peers. Zuvo itself has none.
using StateOverrides = std::map<std::string_view, std::function<void(dispatch::ManagedStates&)>>;

// Creates and registers, in table order, every built state of the phase, or its override.
void register_managed_states(dispatch::ManagedStates& states, StatePhase phase,
                             const StateOverrides& overrides = {}, const StateInputs& inputs = {});

}  // namespace zuvo::app::assembly
