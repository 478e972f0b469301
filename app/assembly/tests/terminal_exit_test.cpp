// The exit's last step closes the terminals through the wired stop, and says why when it cannot.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/assembly/service_wiring.hpp"
#include "app/startup/run_events.hpp"
#include "app/terminal/terminals.hpp"

namespace zuvo::app::assembly {
namespace {

TEST(TerminalExit, APoisonedRegistryIsReportedAndTheExitGoesOn) {
    auto states = std::make_shared<dispatch::ManagedStates>();
    auto terminals = std::make_shared<terminal::Terminals>(terminal::refusing_terminal_backend());
    states->manage(terminals);
    terminals->registry().set_fault_hook([] { throw std::runtime_error("fault"); });
    EXPECT_THROW((void)terminals->registry().add_owner("owner"), std::runtime_error);
    terminals->registry().set_fault_hook({});

    const startup::RunEvents events(wire_service_stops(states));
    ::testing::internal::CaptureStderr();
    events.exit_cleanup();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Terminal shutdown failed: Terminal registry unavailable\n");
}

}  // namespace
}  // namespace zuvo::app::assembly
