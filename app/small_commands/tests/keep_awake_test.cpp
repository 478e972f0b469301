/*
 * Checks that a refused hold leaves the flag false and that releasing what was never held still
 * succeeds.
 */
#include <gtest/gtest.h>

#include "app/small_commands/keep_awake.hpp"

namespace zuvo::app::small_commands {
namespace {

TEST(KeepAwake, HoldingRefusesAndReleasingSucceeds) {
    KeepAwake keep_awake;
    EXPECT_EQ(keep_awake.update(true).error(), "Keeping the computer awake is only available on macOS");
    EXPECT_FALSE(keep_awake.held());
    EXPECT_TRUE(keep_awake.update(false).has_value());
}

}  // namespace
}  // namespace zuvo::app::small_commands
