// The certificate authorities a client trusts: the system's bundle is in the shared store, and an
// added authority goes into a store of the client's own, never into the shared one.
#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include "platform/net/trusted_certificates.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::platform::net {
namespace {

int certificates_in(X509_STORE* store) {
    return sk_X509_OBJECT_num(X509_STORE_get0_objects(store));
}

TEST(TrustedCertificates, TheSystemsAuthoritiesAreSharedAndAnAddedOneStaysWithItsClient) {
    auto relay = testing::TestRelay::start();
    ASSERT_TRUE(relay) << relay.error();
    auto system = trusted_certificates(std::nullopt);
    ASSERT_TRUE(system) << system.error();
    const int system_count = certificates_in(system->get());
    EXPECT_GT(system_count, 0) << "the system's bundle was not read";

    auto own = trusted_certificates((*relay)->certificate_authority_pem());
    ASSERT_TRUE(own) << own.error();
    EXPECT_NE(own->get(), system->get());
    EXPECT_EQ(certificates_in(own->get()), system_count + 1);

    auto again = trusted_certificates(std::nullopt);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->get(), system->get());
    EXPECT_EQ(certificates_in(again->get()), system_count);

    EXPECT_EQ(trusted_certificates("not a certificate").error(),
              "The additional certificate authority is not a PEM certificate");
}

}  // namespace
}  // namespace zuvo::platform::net
