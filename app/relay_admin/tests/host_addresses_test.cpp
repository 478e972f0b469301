/*
 * Looks up a numeric address and a name with lookup_host_addresses in one coroutine, then checks
 * the addresses and ports once the context has run dry.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <expected>
#include <optional>

#include "app/relay_admin/host_addresses.hpp"

namespace zuvo::app::relay_admin {
namespace {

TEST(HostAddresses, ResolvesLoopbackNamesWithThePort) {
    boost::asio::io_context context;
    // The outer optional tells a lookup that did not finish from one that finished with an error
    // code.
    std::optional<std::expected<SocketAddresses, boost::system::error_code>> numeric;
    std::optional<std::expected<SocketAddresses, boost::system::error_code>> named;
    boost::asio::co_spawn(
        context,
        [&]() -> boost::asio::awaitable<void> {
            numeric = co_await lookup_host_addresses("127.0.0.1", 8443);
            named = co_await lookup_host_addresses("localhost", 443);
        },
        boost::asio::detached);
    context.run();
    ASSERT_TRUE(numeric.has_value() && numeric->has_value());
    ASSERT_EQ((*numeric)->size(), 1u);
    EXPECT_EQ((*numeric)->front().address().to_string(), "127.0.0.1");
    EXPECT_EQ((*numeric)->front().port(), 8443);
    ASSERT_TRUE(named.has_value() && named->has_value());
    ASSERT_FALSE((*named)->empty());
    // The name may resolve to an IPv4 address, an IPv6 address or both, so the test fixes no count
    // and checks that each is loopback and carries the port.
    for (const auto& address : **named) {
        EXPECT_TRUE(address.address().is_loopback());
        EXPECT_EQ(address.port(), 443);
    }
}
}  // namespace
}  // namespace zuvo::app::relay_admin
