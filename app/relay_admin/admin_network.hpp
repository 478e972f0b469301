#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "app/relay_admin/host_addresses.hpp"

namespace zuvo::app::relay_admin {

inline constexpr std::string_view admin_host_unresolved_text = "The admin host could not be resolved";

// Every address of (host, port); blocks, so it runs on the blocking pool. Any failure is
// reported as nothing.
using AdminResolver =
    std::function<std::optional<relay_admin::SocketAddresses>(const std::string& host, std::uint16_t port)>;
using AdminAddressFilter = std::function<bool(const boost::asio::ip::address&)>;

// How the staff API's host is reached: a managed state whose program form is the system's name
// resolution, only public addresses, the system's certificate store and the exchange's own
// limits. A demo build and the test host register another, to reach their loopback staff API.
struct AdminNetwork {
    AdminResolver resolver;
    AdminAddressFilter address_allowed;
    // Trusted beside the system's store.
    std::optional<std::string> additional_certificate_authority_pem;
    std::chrono::milliseconds resolve_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds total_timeout{std::chrono::seconds(30)};
};

// The system's name resolution: every address of the name, in its order.
std::optional<relay_admin::SocketAddresses> resolve_with_system(const std::string& host, std::uint16_t port);

// The program's network: the system's resolution and `is_public_address`.
AdminNetwork program_admin_network();

// A staff API played on this computer under a public name: `host_name` resolves to 127.0.0.1
// (other names as the system resolves them), that address is let through beside the public ones,
// and `authority_pem` is trusted beside the system's store. For demo builds and test programs.
AdminNetwork admin_network_naming_loopback(std::string host_name, std::string authority_pem);

// Resolves on the blocking pool and gives up after the network's resolve timeout; a lookup that
// hangs keeps only its own pool thread, never the next call's.
boost::asio::awaitable<std::expected<relay_admin::SocketAddresses, std::string>> resolve_admin_host(
    const AdminNetwork& network, boost::asio::any_io_executor blocking, std::string host, std::uint16_t port);

}  // namespace zuvo::app::relay_admin
