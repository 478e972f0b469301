/*
 * Tests that one copy of the program owns a socket path and that later copies hand it their
 * arguments. A claim that wins holds a listener, while a claim that finds a running copy succeeds
 * with a null listener after forwarding. Once the owner's claim is destroyed, the path can be
 * claimed again.
 */
#include "platform/shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "testing/temporary_folder.hpp"

namespace zuvo::platform::shell {
namespace {

using namespace std::chrono_literals;

// Gathers what the listener's callback delivers and lets the test wait for it. The mutex guards
// the list, and callers get a copy, so later arrivals cannot change what they inspect.
class Received {
public:
    void add(InstanceArguments arguments) {
        std::lock_guard lock(m_mutex);
        m_all.push_back(std::move(arguments));
        m_changed.notify_all();
    }

    std::vector<InstanceArguments> wait_for(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before sleeping, so arrivals that came earlier are not missed.
        // After ten seconds the list is returned as it stands, and the caller's size check fails
        // instead of the test hanging.
        m_changed.wait_for(lock, 10s, [&] { return m_all.size() >= count; });
        return m_all;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<InstanceArguments> m_all;
};

TEST(SingleInstance, HandsASecondCopysArgumentsToTheRunningOne) {
    testing::TemporaryFolder folder;
    const auto socket = folder / "zuvo.instance";
    // Declared before the claim so that it is destroyed after it, since the callback holds a
    // reference to it.
    Received received;
    auto first =
        claim_single_instance(socket, {{"first"}, "/"}, [&](InstanceArguments a) { received.add(a); });
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_NE(first->listener, nullptr);

    const std::string link = "zuvo://open/channel?x=1&y=\xc3\xa9";
    // The second set has empty strings at both ends and a space inside, so arguments must keep
    // their number and boundaries on the way.
    for (const auto& arguments :
         {std::vector<std::string>{link}, std::vector<std::string>{"", "two words", ""}}) {
        auto second = claim_single_instance(socket, {arguments, "/home/someone"}, [](InstanceArguments) {
            ADD_FAILURE() << "a forwarding copy never listens";
        });
        ASSERT_TRUE(second.has_value()) << second.error();
        EXPECT_EQ(second->listener, nullptr);
    }
    const auto all = received.wait_for(2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].arguments, std::vector<std::string>{link});
    EXPECT_EQ(all[0].working_folder, "/home/someone");
    EXPECT_EQ(all[1].arguments, (std::vector<std::string>{"", "two words", ""}));
}

TEST(SingleInstance, TheNextCopyRunsOnceTheRunningOneHasEnded) {
    testing::TemporaryFolder folder;
    const auto socket = folder / "zuvo.instance";
    {
        // The inner block ends this claim before the next one is made.
        auto first = claim_single_instance(socket, {}, [](InstanceArguments) {});
        ASSERT_TRUE(first.has_value() && first->listener);
    }
    // A socket file left by a copy that crashed does not stop the next one either.
    std::ofstream(socket.string()) << "";
    auto next = claim_single_instance(socket, {}, [](InstanceArguments) {});
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_NE(next->listener, nullptr);
}

}  // namespace
}  // namespace zuvo::platform::shell
