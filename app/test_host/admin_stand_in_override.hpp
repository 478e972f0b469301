#pragma once

#include <memory>
#include <string>

#include "app/assembly/managed_state_table.hpp"
#include "app/relay_admin/admin_network.hpp"

namespace zuvo::app::test_host {

// The staff API played by a loopback stand-in under a public name (`host_name` reached on
// 127.0.0.1, its authority trusted beside the system's store). For the test programs only.
inline void add_admin_stand_in(assembly::StateOverrides& overrides, std::string host_name,
                               std::string authority_pem) {
    overrides.emplace("AdminNetwork",
                      [host_name = std::move(host_name),
                       authority_pem = std::move(authority_pem)](dispatch::ManagedStates& states) {
                          states.manage(std::make_shared<relay_admin::AdminNetwork>(
                              relay_admin::admin_network_naming_loopback(host_name, authority_pem)));
                      });
}

}  // namespace zuvo::app::test_host
