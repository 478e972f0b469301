#pragma once

#include <memory>
#include <string>

#include "app/account/account_host.hpp"
#include "app/assembly/managed_state_table.hpp"
#include "app/startup/fatal_start_error.hpp"

namespace zuvo::app::test_host {

// The account service played by a loopback stand-in: its origin and the PEM text of the
// authority behind its certificate, in place of the build setting. For the test programs only.
inline assembly::StateOverrides account_stand_in(std::string origin, std::string authority_pem) {
    assembly::StateOverrides overrides;
    overrides.emplace("AccountHost", [origin = std::move(origin), authority_pem = std::move(authority_pem)](
                                         dispatch::ManagedStates& states) {
        auto host = account::new_account_host(
            account::AccountHostSettings{origin, authority_pem},
            std::make_shared<account::AccountSessionStore>(account::make_account_session_store()));
        if (!host) {
            startup::fatal_start_error(host.error(), {});
        }
        states.manage(std::make_shared<account::AccountHost>(std::move(*host)));
    });
    return overrides;
}

}  // namespace zuvo::app::test_host
