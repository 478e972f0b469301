/*
 * Checks that handing ManagedStates a second object of a type it already holds ends the process
 * with a message containing "already managed".
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/dispatch/managed_states.hpp"

namespace zuvo::app::dispatch {
namespace {

struct RegisteredState {};

TEST(ManagedStatesDeathTest, RegisteringATypeTwiceStopsTheProcess) {
    EXPECT_DEATH(
        {
            ManagedStates states;
            states.manage(std::make_shared<RegisteredState>());
            states.manage(std::make_shared<RegisteredState>());
        },
        "already managed");
}

}  // namespace
}  // namespace zuvo::app::dispatch
