// The terminal registry's three closes and its shut-down step, on handles that only count how
// often they were stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/terminal/terminal_registry.hpp"
#include "app/terminal/terminal_texts.hpp"
#include "app/terminal/terminals.hpp"

namespace zuvo::app::terminal {
namespace {

// Stands in for a running terminal: reads, writes and resizes succeed without doing anything, so a
// test sees just what the registry does to a handle when it closes it.
class CountingHandle final : public TerminalHandle {
public:
    platform::Task<TerminalReadAnswer> read() override { co_return TerminalReadAnswer{}; }
    std::expected<void, std::string> write(std::string) override { return {}; }
    std::expected<void, std::string> resize(platform::TerminalSize) override { return {}; }
    void stop() override { ++stops; }
    void finish_by(std::chrono::steady_clock::time_point) override { ++finishes; }

    // The counters are atomic, so a test may read them even if a handle is stopped on another
    // thread.
    std::atomic<int> stops = 0;
    std::atomic<int> finishes = 0;
};

// Returns a second reference to the handle, so its counters stay readable after the registry has
// dropped the terminal. The check is an EXPECT because a fatal ASSERT returns without a value and
// does not compile in a function that returns one.
std::shared_ptr<CountingHandle> add_terminal(TerminalRegistry& registry, const std::string& owner,
                                             const std::string& id) {
    auto handle = std::make_shared<CountingHandle>();
    EXPECT_TRUE(registry.add_terminal(owner, id, handle));
    return handle;
}

TEST(TerminalRegistry, ClosingWhatIsNotRegisteredSucceedsAndRemovesNothing) {
    TerminalRegistry registry;
    ASSERT_TRUE(registry.add_owner("owner"));
    const auto terminal = add_terminal(registry, "owner", "one");

    // Each call misses in one respect, the id or the owner, and still succeeds, so a caller may
    // close something that is already gone.
    EXPECT_TRUE(registry.close("owner", "two"));
    EXPECT_TRUE(registry.close("nobody", "one"));
    // Ids are compared byte for byte.
    EXPECT_TRUE(registry.close("OWNER", "one"));
    EXPECT_TRUE(registry.close("owner", "ONE"));
    EXPECT_TRUE(registry.close_owner("nobody"));

    // The count shows that the entry survived, and the zero stops show that no near match reached
    // its handle.
    EXPECT_EQ(registry.terminal_count("owner"), 1u);
    EXPECT_EQ(terminal->stops, 0);
}

TEST(TerminalRegistry, AnOwnerStaysUntilItIsClosedAndHoldsNoTerminal) {
    TerminalRegistry registry;
    ASSERT_TRUE(registry.add_owner("kept"));
    ASSERT_TRUE(registry.add_owner("empty"));
    const auto first = add_terminal(registry, "kept", "first");
    const auto second = add_terminal(registry, "kept", "second");

    // The last terminal of an owner that is not closing leaves the owner with an empty table.
    EXPECT_TRUE(registry.close("kept", "first"));
    EXPECT_TRUE(registry.close("kept", "second"));
    // Zero means a known owner without terminals; an owner that is gone gives nullopt instead, as
    // below.
    EXPECT_EQ(registry.terminal_count("kept"), 0u);
    // Exactly one stop each: closing the second terminal does not stop the first again.
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(second->stops, 1);

    // An owner without terminals goes at once when closed.
    EXPECT_TRUE(registry.close_owner("empty"));
    EXPECT_EQ(registry.terminal_count("empty"), std::nullopt);

    // Adding to "kept" after its table ran empty shows that the owner is still usable, and gives
    // the owner's close a terminal to stop.
    const auto third = add_terminal(registry, "kept", "third");
    EXPECT_TRUE(registry.close_owner("kept"));
    EXPECT_EQ(registry.terminal_count("kept"), std::nullopt);
    EXPECT_EQ(third->stops, 1);
    // Closing the owner removed its registration too, so a terminal can't bring it back; it would
    // have to be added again.
    EXPECT_EQ(registry.add_terminal("kept", "fourth", std::make_shared<CountingHandle>()),
              std::unexpected(std::string(owner_unknown_text)));
}

TEST(TerminalRegistry, CloseAllStopsEveryTerminalAndRefusesNewOnes) {
    TerminalRegistry empty;
    // Closing an empty registry is no error and still marks it closed.
    EXPECT_TRUE(empty.close_all());
    EXPECT_TRUE(empty.is_closed());

    TerminalRegistry registry;
    ASSERT_TRUE(registry.add_owner("a"));
    ASSERT_TRUE(registry.add_owner("b"));
    const auto one = add_terminal(registry, "a", "1");
    const auto two = add_terminal(registry, "b", "2");
    const auto stopped = registry.close_all();
    ASSERT_TRUE(stopped);
    // The result carries one entry for each terminal stopped, here one from each of the two
    // owners.
    EXPECT_EQ(stopped->size(), 2u);
    EXPECT_EQ(one->stops, 1);
    EXPECT_EQ(two->stops, 1);
    EXPECT_EQ(registry.terminal_count("a"), std::nullopt);
    EXPECT_EQ(registry.terminal_count("b"), std::nullopt);
    EXPECT_TRUE(registry.is_closed());
    // Once closed, the registry turns down a new owner with the shutting-down text.
    EXPECT_EQ(registry.add_owner("c"), std::unexpected(std::string(shutting_down_text)));
    // A repeated shut-down succeeds as well, so callers need not track whether it already ran.
    EXPECT_TRUE(registry.close_all());
    EXPECT_TRUE(registry.is_closed());
}

TEST(TerminalRegistry, OpensNoMoreThanItsLimitOfTerminals) {
    TerminalRegistry registry;
    ASSERT_TRUE(registry.add_owner("a"));
    ASSERT_TRUE(registry.add_owner("b"));
    for (std::size_t index = 0; index < TerminalRegistry::most_open_terminals; ++index) {
        // Even indexes go to "a" and odd ones to "b", so neither owner holds the full number and
        // the refusal below shows that the limit counts the whole registry.
        add_terminal(registry, index % 2 == 0 ? "a" : "b", std::to_string(index));
    }
    EXPECT_EQ(registry.admit_terminal("a"), std::unexpected(std::string(too_many_terminals_text)));
    // Index 0 is even, so terminal "0" belongs to "a". Closing it frees one place.
    EXPECT_TRUE(registry.close("a", "0"));
    EXPECT_TRUE(registry.admit_terminal("a"));
    // There is room again by now, so this refusal is about the owner and not the limit.
    EXPECT_EQ(registry.admit_terminal("unknown"), std::unexpected(std::string(owner_unknown_text)));
}

TEST(TerminalRegistry, RegistersNoMoreThanItsLimitOfOwners) {
    TerminalRegistry registry;
    for (std::size_t index = 0; index < TerminalRegistry::most_owners; ++index) {
        ASSERT_TRUE(registry.add_owner(std::to_string(index)));
    }
    EXPECT_EQ(registry.add_owner("one more"), std::unexpected(std::string(too_many_owners_text)));
    // An owner closed with its terminals makes room.
    const auto terminal = add_terminal(registry, "0", "t");
    // The owner still has a terminal here, so its close has to stop that terminal as well as free
    // the owner's place.
    EXPECT_TRUE(registry.close_owner("0"));
    EXPECT_EQ(terminal->stops, 1);
    EXPECT_TRUE(registry.add_owner("one more"));
    // Exactly one place was freed: "one more" took it and the registry is full again.
    EXPECT_EQ(registry.add_owner("and another"), std::unexpected(std::string(too_many_owners_text)));
}

TEST(TerminalRegistry, AFailureWhileHoldingTheLockLeavesItPoisonedForGood) {
    TerminalRegistry registry;
    ASSERT_TRUE(registry.add_owner("owner"));
    const auto terminal = add_terminal(registry, "owner", "one");
    // The hook runs inside a registry call while its lock is held, so the throw from find leaves
    // that lock poisoned.
    registry.set_fault_hook([] { throw std::runtime_error("fault"); });
    EXPECT_THROW((void)registry.find("owner", "one"), std::runtime_error);
    // With the hook cleared, the errors below come from the poisoned lock and not from another
    // throw.
    registry.set_fault_hook({});

    // One value serves all the comparisons, although the calls return different expected types,
    // because comparing with an unexpected looks at the error alone.
    const auto unavailable = std::unexpected(std::string(registry_unavailable_text));
    EXPECT_EQ(registry.close("owner", "one"), unavailable);
    EXPECT_EQ(registry.close_owner("owner"), unavailable);
    EXPECT_EQ(registry.close_all(), unavailable);
    EXPECT_EQ(registry.add_owner("another"), unavailable);
    // A close that is turned down leaves the handle alone, so the terminal was not stopped.
    EXPECT_EQ(terminal->stops, 0);
}

TEST(TerminalRegistry, TheExitWaitsOnceForEveryTerminalItHungUp) {
    // The backend opens nothing, which doesn't matter here: the handles are put straight into the
    // registry.
    Terminals terminals(refusing_terminal_backend());
    ASSERT_TRUE(terminals.registry().add_owner("owner"));
    const auto one = add_terminal(terminals.registry(), "owner", "1");
    const auto two = add_terminal(terminals.registry(), "owner", "2");
    ASSERT_TRUE(terminals.close_all_at_exit());
    EXPECT_EQ(one->stops, 1);
    // The exit both stops a handle and calls finish_by on it, once each, so a terminal is not
    // waited for twice.
    EXPECT_EQ(one->finishes, 1);
    EXPECT_EQ(two->finishes, 1);
}

}  // namespace
}  // namespace zuvo::app::terminal
