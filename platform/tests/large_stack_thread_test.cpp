/*
 * Runs a piece of work on a thread with a requested stack size and asks the thread itself for its
 * id, stack size and name. The work writes to the test's local variables by reference and they are
 * read right after the call, so the call must not return before the work is done.
 */
#include "platform/large_stack_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace zuvo::platform {
namespace {

TEST(LargeStackThread, RunsTheWorkOnANamedThreadWithTheStackAskedFor) {
    constexpr std::size_t eight_mebibytes = 8 * 1024 * 1024;
    std::thread::id ran_on;
    std::size_t stack = 0;
    char name[16] = {};
    const auto ran = run_on_thread_with_stack(eight_mebibytes, "zuvo-context-builder", [&] {
        ran_on = std::this_thread::get_id();
        pthread_attr_t attributes;
        ASSERT_EQ(::pthread_getattr_np(::pthread_self(), &attributes), 0);
        ::pthread_attr_getstacksize(&attributes, &stack);
        ::pthread_attr_destroy(&attributes);
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
    });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_NE(ran_on, std::this_thread::get_id());
    // The system may round the size up, so more than was asked for is fine.
    EXPECT_GE(stack, eight_mebibytes);
    // Linux keeps 15 characters and a terminating null, so the 20-character name must arrive cut
    // short instead of being refused.
    EXPECT_STREQ(name, "zuvo-context-bu");

    // A stack the system cannot give is refused before anything runs.
    bool ran_small = false;
    // One byte is below the smallest stack that a thread may have.
    const auto refused = run_on_thread_with_stack(1, "tiny", [&] { ran_small = true; });
    EXPECT_FALSE(refused.has_value());
    EXPECT_FALSE(ran_small);
}

}  // namespace
}  // namespace zuvo::platform
