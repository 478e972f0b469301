// The pairing connection's TLS against loopback relays that each offer something else: the
// suites, groups and host names it accepts, and those it refuses.
#include "app/pairing/relay/pairing_tls.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "app/pairing/relay/pairing_relay_connect.hpp"
#include "app/pairing/relay/pairing_roots.hpp"
#include "testing/relay/pairing_relay_peer.hpp"
#include "testing/relay/test_certificates.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::app::pairing {
namespace {

using zuvo::testing::TestRelay;

struct TlsCase {
    std::string name;
    // The only names of the relay's certificate; none: its usual ones, 127.0.0.1 among them.
    std::vector<std::string> only_names;
    TestRelay::TlsOffer offer;
    bool connects = false;
};

TEST(PairingTls, OnlyTheListedSuitesAndGroupsAndTheRightHostConnect) {
    const std::vector<TlsCase> cases = {
        {"OpenSSL's defaults", {}, {}, true},
        {"TLS 1.2 with ChaCha20-Poly1305", {}, {true, "ECDHE-ECDSA-CHACHA20-POLY1305", std::nullopt}, true},
        {"TLS 1.2 with AES-GCM on P-256", {}, {true, "ECDHE-ECDSA-AES256-GCM-SHA384", "P-256"}, true},
        {"TLS 1.2 with AES-CBC only",
         {},
         {true, "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA", std::nullopt},
         false},
        {"X448 only", {}, {false, std::nullopt, "X448"}, false},
        {"TLS 1.2 on P-521 only", {}, {true, std::nullopt, "P-521"}, false},
        {"a certificate for another host", {"elsewhere.zuvo.test"}, {}, false},
    };
    platform::Runtime runtime;
    for (const TlsCase& check : cases) {
        SCOPED_TRACE(check.name);
        auto certificates = check.only_names.empty()
                                ? zuvo::testing::make_test_certificates()
                                : zuvo::testing::make_test_certificates_naming_only(check.only_names);
        ASSERT_TRUE(certificates) << certificates.error();
        auto relay = TestRelay::start(*certificates, check.offer);
        ASSERT_TRUE(relay) << relay.error();
        zuvo::testing::PairingRelayPeer peer;
        peer.attach(**relay);
        auto tls = pairing_tls_setup(certificates->authority_pem);
        ASSERT_TRUE(tls) << tls.error();
        // The address outlives the connection's coroutine, which holds it by reference.
        const url::Url target = url::Url::parse((*relay)->websocket_url()).value();
        auto opened = boost::asio::co_spawn(
            runtime.io_context(),
            platform::net::connect_websocket(target, std::move(*tls), {pairing_message_limit}),
            boost::asio::use_future);
        ASSERT_EQ(opened.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(opened.get().has_value(), check.connects);
    }
}

TEST(PairingTls, TheBuiltInRootsAreTheirOwnAndTheTestAuthorityIsNotAmongThem) {
    EXPECT_GE(pairing_root_certificate_count(), 100u);
    const auto certificates = zuvo::testing::make_test_certificates().value();
    auto relay = TestRelay::start(certificates).value();
    zuvo::testing::PairingRelayPeer peer;
    peer.attach(*relay);
    platform::Runtime runtime;
    const url::Url target = url::Url::parse(relay->websocket_url()).value();
    auto opened = boost::asio::co_spawn(
        runtime.io_context(),
        platform::net::connect_websocket(target, pairing_tls_setup().value(), {pairing_message_limit}),
        boost::asio::use_future);
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(opened.get().has_value());
}

}  // namespace
}  // namespace zuvo::app::pairing
