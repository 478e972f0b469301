#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace zuvo::app::relay_admin {

using SocketAddresses = std::vector<boost::asio::ip::tcp::endpoint>;

// Every address the resolver gives for (host, port), in its order; its error passes back unchanged.
boost::asio::awaitable<std::expected<SocketAddresses, boost::system::error_code>> lookup_host_addresses(
    std::string host, std::uint16_t port);

}  // namespace zuvo::app::relay_admin
