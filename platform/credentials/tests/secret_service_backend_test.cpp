/*
 * Checks the backend from two sides. The fixture tests talk to a Secret Service session and
 * compare what the backend stores with what a separate command-style helper sees, each under a key
 * of its own. The silent-bus test looks only at how calls end when nothing answers. Its checks run
 * in child processes, which report failures as bits of their exit code, so a zero code means that
 * all of them passed.
 */
#include "platform/credentials/secret_service_backend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "testing/secret_service_session.hpp"
#include "testing/secret_tool.hpp"
#include "testing/silent_session_bus.hpp"

namespace zuvo::platform {
namespace {

class SecretServiceBackendTest : public zuvo::testing::SecretServiceTest {
protected:
    // Runs after a failed assertion too, so the entry does not outlive the test. The result is
    // dropped because a test may have removed the entry already.
    void TearDown() override { (void)m_backend->remove(m_key); }

    std::shared_ptr<CredentialBackend> m_backend = make_secret_service_backend();
    CredentialKey m_key{zuvo::testing::unique_credential_service("backend"), "human"};
};

TEST_F(SecretServiceBackendTest, WritesReadsAndRemoves) {
    EXPECT_EQ(m_backend->read(m_key).error(), CredentialFailure::NotFound);

    // The bytes c3 a9 are one UTF-8 character, so the read below also shows that text beyond ASCII
    // comes back byte for byte.
    ASSERT_TRUE(m_backend->write_new(m_key, SecretBytes(std::string_view("first \xc3\xa9 secret"))));
    EXPECT_EQ(m_backend->read(m_key)->view(), "first \xc3\xa9 secret");
    // The other user of the same service is another entry.
    EXPECT_EQ(m_backend->read({m_key.service, "account-session"}).error(), CredentialFailure::NotFound);

    EXPECT_TRUE(m_backend->remove(m_key));
    EXPECT_EQ(m_backend->read(m_key).error(), CredentialFailure::NotFound);
    EXPECT_EQ(m_backend->remove(m_key).error(), CredentialFailure::NotFound);
}

TEST_F(SecretServiceBackendTest, SharesEntriesWithOtherSecretServiceClients) {
    ASSERT_TRUE(zuvo::testing::secret_tool_store(m_key.service, m_key.user, "seeded \xe2\x82\xac text"));
    EXPECT_EQ(m_backend->read(m_key)->view(), "seeded \xe2\x82\xac text");

    ASSERT_TRUE(m_backend->remove(m_key));
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(m_key.service, m_key.user), "");

    ASSERT_TRUE(m_backend->write_new(m_key, SecretBytes(std::string_view("written here"))));
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(m_key.service, m_key.user), "written here");
}

TEST_F(SecretServiceBackendTest, TwoItemsUnderOneNameAreAmbiguousAndBothRemoved) {
    // The last argument differs between the rounds ("origin one", then "origin two"), so the
    // second store adds an item rather than replacing the first.
    for (const std::string origin : {"one", "two"}) {
        ASSERT_TRUE(zuvo::testing::secret_tool_store(m_key.service, m_key.user, origin, "origin " + origin));
    }
    EXPECT_EQ(m_backend->read(m_key).error(), CredentialFailure::Ambiguous);
    EXPECT_TRUE(m_backend->remove(m_key));
    EXPECT_EQ(m_backend->read(m_key).error(), CredentialFailure::NotFound);
}

TEST_F(SecretServiceBackendTest, NamesThatCannotTravelOverDBusAreRefused) {
    // The explicit length 6 keeps the null byte inside the name; without it the string would end
    // at "hu", a valid name. The byte ff in the other key never occurs in UTF-8, which D-Bus
    // strings must be.
    for (const CredentialKey& key : {CredentialKey{m_key.service, std::string("hu\0man", 6)},
                                     CredentialKey{m_key.service + "\xff", "human"}}) {
        EXPECT_EQ(m_backend->read(key).error(), CredentialFailure::Unavailable);
        EXPECT_EQ(m_backend->write_new(key, SecretBytes(std::string_view("x"))).error(),
                  CredentialFailure::Unavailable);
        EXPECT_EQ(m_backend->remove(key).error(), CredentialFailure::Unavailable);
    }
}

using namespace std::chrono_literals;

enum class SilentBusEnd { Limit, Stop };

// Against a session bus that never answers, a call ends at its limit, or a stop ends the call
// in flight and after it nothing waits. Ends the process with a bit set for each check that
// failed.
[[noreturn]] void call_a_silent_secret_service(SilentBusEnd end) {
    zuvo::testing::SilentSessionBus bus;
    const zuvo::testing::ScopedEnvironmentVariable address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const CredentialKey key{"zuvo-silent-bus-test", "human"};
    // Bit 1 means that the silent bus has no address, so the timings below would prove nothing.
    // The bits add up: a code of 12 is 4 and 8, the stopped read and the calls after it.
    int failed = bus.address().empty() ? 1 : 0;
    const auto took = [started = std::chrono::steady_clock::now()] {
        return std::chrono::steady_clock::now() - started;
    };
    if (end == SilentBusEnd::Limit) {
        auto limited = make_secret_service_backend({.call_limit = 200ms});
        // The 3 s leave slack over the 200 ms limit yet stay far below the default of 60 s, so a
        // backend that ignored the setting would fail here.
        if (limited->read(key) != std::unexpected(CredentialFailure::Unavailable) || took() > 3s) {
            failed |= 2;
        }
        std::_Exit(failed);
    }
    // With a limit of 60 s, a read that ends within 5 s can only have been ended by the stop.
    auto stopped = make_secret_service_backend({.call_limit = 60s});
    std::thread stopper([&bus, &stopped] {
        // Waits for the backend's connection, so that the stop meets a read under way and not one
        // yet to begin.
        bus.wait_for_connections(1);
        stopped->stop_calls();
    });
    if (stopped->read(key) != std::unexpected(CredentialFailure::Unavailable) || took() > 5s) {
        failed |= 4;
    }
    // The read may return while `stop_calls` is still running; the join makes sure that the calls
    // below come after the whole stop.
    stopper.join();
    const auto later = std::chrono::steady_clock::now();
    if (stopped->write_new(key, SecretBytes(std::string_view("x"))) !=
            std::unexpected(CredentialFailure::Unavailable) ||
        stopped->remove(key) != std::unexpected(CredentialFailure::Unavailable) ||
        std::chrono::steady_clock::now() - later > 2s) {
        failed |= 8;
    }
    std::_Exit(failed);
}

// Each in a process of its own: libsecret keeps one session bus per process, which here must be
// the silent one, and a bus connection given up on by one call is not the next call's.
TEST(SecretServiceBackendOnASilentBus, CallsEndAtTheirLimitOrAtTheStop) {
    // This style runs the test binary afresh for each child instead of only forking, so no bus
    // connection is inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(call_a_silent_secret_service(SilentBusEnd::Limit), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(call_a_silent_secret_service(SilentBusEnd::Stop), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zuvo::platform
