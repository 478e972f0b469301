#include <gtest/gtest.h>

#include <memory>

#include "app/dispatch/managed_states.hpp"

namespace zuvo::app::dispatch {
namespace {

struct SomeState {};

TEST(ManagedStatesDeathTest, RegisteringATypeTwiceStopsTheProcess) {
    EXPECT_DEATH(
        {
            ManagedStates states;
            states.manage(std::make_shared<SomeState>());
            states.manage(std::make_shared<SomeState>());
        },
        "already managed");
}

}  // namespace
}  // namespace zuvo::app::dispatch
