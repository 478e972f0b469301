/*
 * Drives the coroutines of a staff call directly, without a host program around them. One test
 * signs in as one identity, sends under a context that names another, and expects no connection at
 * all. The other swaps in resolvers that hang, answer or come back empty. run_to_end blocks the
 * test until a coroutine is done, while a thread pool takes the blocking work.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <future>

#include "app/identity/identity_operations.hpp"
#include "app/relay_admin/admin_exchange.hpp"
#include "app/relay_admin/admin_network.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::app::relay_admin::exchange_test {
namespace {

// Runs one coroutine to its end on a context of its own.
template <class Value>
Value run_to_end(boost::asio::awaitable<Value> work) {
    // The spawned coroutine counts as work on the context until its handler has run, so run
    // returns with the result set, even when the coroutine had to wait for a pool thread. The
    // dereference below relies on that.
    boost::asio::io_context context;
    std::optional<Value> result;
    boost::asio::co_spawn(context, std::move(work),
                          [&](std::exception_ptr, Value value) { result = std::move(value); });
    context.run();
    return std::move(*result);
}

TEST(AdminExchange, AnIdentitySwitchedBeforeSigningSendsNothing) {
    auto relay = testing::TestRelay::start();
    ASSERT_TRUE(relay) << relay.error();
    testing::IdentityFixture identity;
    identity.save_identity_text(testing::IdentityFixture::nsec_of(5));
    ASSERT_TRUE(identity::identity_restore_check(*identity.host).has_value());
    AdminNetwork network = program_admin_network();
    // The test relay listens on loopback, so the address filter is opened; what stops the call
    // must then be the identity check.
    network.address_allowed = [](const boost::asio::ip::address&) { return true; };
    network.additional_certificate_authority_pem = (*relay)->certificate_authority_pem();
    boost::asio::thread_pool blocking(1);
    const url::Url origin = url::Url::parse((*relay)->origin()).value();
    const AdminRoute route{.url = url::Url::parse((*relay)->url("/api/admin/v1/probe")).value(),
                           .method = "GET",
                           .body = {},
                           .response_limit = probe_response_limit};
    // The interface confirmed the target under another identity than the one that signs now.
    const records::AdminContext context{(*relay)->origin(), (*relay)->origin(),
                                        testing::IdentityFixture::public_key_of(6)};
    // A shared_ptr made with an empty owner frees nothing. The fixture keeps the host and outlives
    // the call, since run_to_end waits for the coroutine.
    auto sent = run_to_end(send_admin_request(
        network, std::shared_ptr<identity::IdentityHost>(std::shared_ptr<void>(), identity.host.get()),
        blocking.get_executor(), context, origin, route));
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().message, "The signed-in identity changed");
    EXPECT_EQ(sent.error().category, records::Category::NotSent);
    // Stronger than counting requests: the check comes before a connection is even opened.
    EXPECT_EQ((*relay)->connections_accepted(), 0u);
}

TEST(AdminExchange, ALookupThatHangsGivesUpAndHoldsNoOtherLookup) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    AdminNetwork network = program_admin_network();
    network.resolve_timeout = std::chrono::milliseconds(200);
    // Takes the shared future by value, so a copy of the resolver can wait on it too. For the
    // stuck name it holds its thread far past the 200 ms limit, until the promise is kept.
    network.resolver = [released](const std::string& host,
                                  std::uint16_t port) -> std::optional<relay_admin::SocketAddresses> {
        if (host == "stuck.example.com") {
            released.wait();
        }
        return relay_admin::SocketAddresses{{boost::asio::ip::make_address("93.184.216.34"), port}};
    };
    // Two threads are needed: the hung lookup occupies one until the end of the test, and the
    // later lookups run on the other.
    boost::asio::thread_pool blocking(2);
    auto stuck = run_to_end(resolve_admin_host(network, blocking.get_executor(), "stuck.example.com", 443));
    ASSERT_FALSE(stuck.has_value());
    EXPECT_EQ(stuck.error(), "The admin host could not be resolved");
    // The first lookup still holds its thread; the next one is answered all the same.
    auto next = run_to_end(resolve_admin_host(network, blocking.get_executor(), "staff.example.com", 8443));
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(next->at(0).port(), 8443);
    network.resolver = [](const std::string&, std::uint16_t) -> std::optional<relay_admin::SocketAddresses> {
        // A lookup that succeeds with no addresses gives the same message as one that timed out.
        return relay_admin::SocketAddresses{};
    };
    EXPECT_EQ(
        run_to_end(resolve_admin_host(network, blocking.get_executor(), "empty.example.com", 443)).error(),
        "The admin host could not be resolved");
    // Must come before join, which waits for the thread still blocked in the first lookup.
    release.set_value();
    blocking.join();
}

}  // namespace
}  // namespace zuvo::app::relay_admin::exchange_test
