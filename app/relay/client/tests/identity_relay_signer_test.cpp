// The relay client signing as the signed-in person, through the identity host on the blocking
// pool, against the loopback relay.
#include <gtest/gtest.h>

#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/client/relay_authenticated_request.hpp"
#include "platform/runtime.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/app/relay_fixture.hpp"

namespace zuvo::app::relay {
namespace {

using zuvo::testing::decode_authorization;
using zuvo::testing::IdentityFixture;

using IdentityRelaySignerTest = zuvo::testing::RelayClientTest;

TEST_F(IdentityRelaySignerTest, SignsAsTheSignedInPersonOnTheBlockingPool) {
    // Declared first so that it outlives the signers, which hold an executor of its blocking pool.
    // The request is driven by the runtime while the signer's work has that one blocking thread.
    platform::Runtime runtime(platform::RuntimeThreads{.asynchronous = 1, .blocking = 1});

    IdentityFixture identity;
    const auto signer =
        std::make_shared<IdentityRelaySigner>(*identity.host, runtime.blocking_pool().get_executor());
    // Builds a new request for each call, as sending consumes it. It captures the first signer,
    // made while nobody was signed in.
    const auto request = [&] {
        return RelayRequest{*url::Url::parse(relay->url("/events")),
                            "POST",
                            std::string("{}"),
                            signer,
                            relay_response_limit_16_mib,
                            RelayAuthorization::Signed};
    };

    // Nobody signed in: the identity's own text, and nothing is sent.
    const auto refused = runtime.run_to_completion(relay_authenticated_request(*client, request()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Sign in first");
    EXPECT_TRUE(relay->requests().empty());

    // The key is saved before the host is rebuilt, so the new host can find it when it starts.
    identity.save_identity_text(IdentityFixture::nsec_of(0x21));
    identity.rebuild_host();
    // The first signer was made from the host before the rebuild, so a second one is made from the
    // present host.
    const auto signed_in =
        std::make_shared<IdentityRelaySigner>(*identity.host, runtime.blocking_pool().get_executor());
    RelayRequest accepted = request();
    // request() still puts in the earlier signer; without this replacement the request would not
    // go out as the saved identity.
    accepted.identity = signed_in;
    ASSERT_TRUE(runtime.run_to_completion(relay_authenticated_request(*client, std::move(accepted))));
    // Index 0 is the accepted request, because the refused one left nothing at the relay.
    const nlohmann::json event = decode_authorization(*relay->requests().at(0).header("Authorization"));
    EXPECT_EQ(event.at("pubkey"), IdentityFixture::public_key_of(0x21));
    EXPECT_EQ(runtime.run_to_completion(signed_in->public_key()), IdentityFixture::public_key_of(0x21));
}

}  // namespace
}  // namespace zuvo::app::relay
