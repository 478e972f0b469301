#pragma once

#include <memory>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "app/assembly/managed_state_table.hpp"
#include "app/relay_admin/admin_network.hpp"

namespace zuvo::app::test_host {

// The staff API played by a loopback stand-in under a public name: `host_name` resolves to
// 127.0.0.1 (other names as the system resolves them), that address is let through, and the
// stand-in's authority is trusted beside the system's store. For the test programs only.
inline void add_admin_stand_in(assembly::StateOverrides& overrides, std::string host_name,
                               std::string authority_pem) {
    overrides.emplace("AdminNetwork", [host_name = std::move(host_name),
                                       authority_pem =
                                           std::move(authority_pem)](dispatch::ManagedStates& states) {
        relay_admin::AdminNetwork network = relay_admin::program_admin_network();
        network.additional_certificate_authority_pem = authority_pem;
        network.address_allowed = [](const boost::asio::ip::address&) { return true; };
        network.resolver = [host_name](const std::string& host,
                                       std::uint16_t port) -> std::optional<relay_admin::SocketAddresses> {
            if (host != host_name) {
                return relay_admin::resolve_with_system(host, port);
            }
            return relay_admin::SocketAddresses{{boost::asio::ip::make_address("127.0.0.1"), port}};
        };
        states.manage(std::make_shared<relay_admin::AdminNetwork>(std::move(network)));
    });
}

}  // namespace zuvo::app::test_host
