#pragma once

#include <memory>
#include <string>

#include "app/assembly/managed_state_table.hpp"
#include "app/pairing/pairing_state.hpp"
#include "platform/clock.hpp"
#include "platform/system_random_source.hpp"

namespace zuvo::app::test_host {

// Pairings that trust a loopback relay's authority beside the built-in roots, so that a pairing
// can meet a phone on the test relay. For the test programs only.
inline void add_pairing_authority(assembly::StateOverrides& overrides, std::string authority_pem) {
    overrides.emplace("Pairing", [authority_pem = std::move(authority_pem)](dispatch::ManagedStates& states) {
        auto pairing = std::make_shared<pairing::Pairing>();
        pairing->environment = {std::make_shared<platform::SteadyClock>(),
                                std::make_shared<platform::SystemRandomSource>(), authority_pem};
        states.manage(std::move(pairing));
    });
}

}  // namespace zuvo::app::test_host
