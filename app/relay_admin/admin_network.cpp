#include "app/relay_admin/admin_network.hpp"

#include <memory>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/relay_admin/admin_origin.hpp"
#include "core/failure.hpp"

namespace zuvo::app::relay_admin {
namespace {

using ResolvedChannel = boost::asio::experimental::concurrent_channel<void(
    boost::system::error_code, std::optional<relay_admin::SocketAddresses>)>;

}  // namespace

std::optional<relay_admin::SocketAddresses> resolve_with_system(const std::string& host, std::uint16_t port) {
    boost::asio::io_context context;
    boost::asio::ip::tcp::resolver resolver(context);
    boost::system::error_code error;
    const auto results = resolver.resolve(host, std::to_string(port), error);
    if (error) {
        return std::nullopt;
    }
    relay_admin::SocketAddresses addresses;
    for (const auto& result : results) {
        addresses.push_back(result.endpoint());
    }
    return addresses;
}

AdminNetwork program_admin_network() {
    AdminNetwork network;
    network.resolver = &resolve_with_system;
    network.address_allowed = &is_public_address;
    return network;
}

AdminNetwork admin_network_naming_loopback(std::string host_name, std::string authority_pem) {
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    AdminNetwork network = program_admin_network();
    network.additional_certificate_authority_pem = std::move(authority_pem);
    network.address_allowed = [loopback](const boost::asio::ip::address& address) {
        return address == loopback || is_public_address(address);
    };
    network.resolver = [host_name = std::move(host_name), loopback](
                           const std::string& host, std::uint16_t port) -> AdminResolver::result_type {
        if (host != host_name) {
            return resolve_with_system(host, port);
        }
        AdminResolver::result_type addresses{std::in_place};
        addresses->emplace_back(loopback, port);
        return addresses;
    };
    return network;
}

boost::asio::awaitable<std::expected<relay_admin::SocketAddresses, std::string>> resolve_admin_host(
    const AdminNetwork& network, boost::asio::any_io_executor blocking, std::string host,
    std::uint16_t port) {
    using namespace boost::asio::experimental::awaitable_operators;
    const auto executor = co_await boost::asio::this_coro::executor;
    // The lookup itself cannot be interrupted: it hands its answer over a channel that outlives
    // this wait, and an answer that comes too late is simply dropped.
    auto answered = std::make_shared<ResolvedChannel>(executor, 1);
    boost::asio::post(blocking, [answered, resolver = network.resolver, host = std::move(host), port] {
        answered->try_send(boost::system::error_code{}, resolver(host, port));
    });
    boost::asio::steady_timer limit(executor, network.resolve_timeout);
    auto outcome = co_await (answered->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable)) ||
                             limit.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
    if (outcome.index() != 0) {
        co_return failure(admin_host_unresolved_text);
    }
    auto [error, addresses] = std::move(std::get<0>(outcome));
    if (error || !addresses || addresses->empty()) {
        co_return failure(admin_host_unresolved_text);
    }
    co_return std::move(*addresses);
}

}  // namespace zuvo::app::relay_admin
