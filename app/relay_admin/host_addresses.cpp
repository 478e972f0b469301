/*
 * Turns a host name and port into a plain vector of TCP endpoints through Asio's resolver, handing
 * a failed lookup back as a value.
 */
#include "app/relay_admin/host_addresses.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zuvo::app::relay_admin {

boost::asio::awaitable<std::expected<SocketAddresses, boost::system::error_code>> lookup_host_addresses(
    std::string host, std::uint16_t port) {
    boost::asio::ip::tcp::resolver resolver(co_await boost::asio::this_coro::executor);
    // With as_tuple the await yields the error code beside the results, so a failed lookup does
    // not throw here.
    const auto [error, results] = co_await resolver.async_resolve(
        host, std::to_string(port), boost::asio::as_tuple(boost::asio::use_awaitable));
    if (error) {
        co_return std::unexpected(error);
    }
    SocketAddresses addresses;
    for (const auto& result : results) {
        addresses.push_back(result.endpoint());
    }
    co_return addresses;
}

}  // namespace zuvo::app::relay_admin
