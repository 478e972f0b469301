/*
 * Checks the macros that hand a std::expected failure on to the caller, in plain functions and in
 * coroutines. Small helpers succeed or fail as a bool tells them, and the two texts "broken" and
 * "refused" show which helper a failure came from.
 */
#include "core/expected_macros.hpp"

#include <gtest/gtest.h>

#include <coroutine>
#include <expected>
#include <memory>
#include <string>

namespace zuvo {
namespace {

using Text = std::expected<std::string, std::string>;
using Done = std::expected<void, std::string>;

Text text_or_failure(bool works) {
    return works ? Text("value") : std::unexpected(std::string("broken"));
}

Done done_or_failure(bool works) {
    return works ? Done() : std::unexpected(std::string("refused"));
}

// The result type differs from that of text_or_failure, so only the error can be handed on. Two
// uses in one scope show that the expansions do not clash.
std::expected<std::size_t, std::string> length_of(bool works) {
    ZUVO_ASSIGN_OR_RETURN(const std::string text, text_or_failure(works));
    ZUVO_ASSIGN_OR_RETURN(auto again, text_or_failure(true));
    return text.size() + again.size();
}

std::expected<std::unique_ptr<int>, std::string> moved_out() {
    // A unique_ptr cannot be copied, so this compiles only if the value is moved out. The extra
    // parentheses keep the comma between the template arguments from splitting the macro's
    // argument.
    ZUVO_ASSIGN_OR_RETURN(std::unique_ptr<int> owned,
                          (std::expected<std::unique_ptr<int>, std::string>(std::make_unique<int>(7))));
    return owned;
}

Done checked(bool first, bool second) {
    ZUVO_RETURN_IF_ERROR(done_or_failure(first));
    // The value type here is a string while the function returns void; a success is simply
    // dropped.
    ZUVO_RETURN_IF_ERROR(text_or_failure(second));
    return {};
}

TEST(ExpectedMacros, HandOnTheFailureUnchangedAndKeepTheValue) {
    // "value" has five characters and is read twice.
    EXPECT_EQ(length_of(true), 10u);
    EXPECT_EQ(length_of(false).error(), "broken");
    // The first star opens the expected, the second follows the pointer.
    EXPECT_EQ(**moved_out(), 7);
    EXPECT_TRUE(checked(true, true));
    EXPECT_EQ(checked(false, true).error(), "refused");
    EXPECT_EQ(checked(true, false).error(), "broken");
}

// A coroutine that runs at once to its end and keeps what it returns.
template <typename T>
struct Eager {
    struct promise_type {
        // Shared with the returned object because the coroutine frame, and this promise in it, is
        // destroyed as soon as the body ends: final_suspend does not suspend.
        std::shared_ptr<T> result = std::make_shared<T>();
        Eager get_return_object() { return {result}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_value(T value) { *result = std::move(value); }
        void unhandled_exception() { throw; }
    };
    std::shared_ptr<T> result;
};

Eager<std::expected<std::size_t, std::string>> length_later(bool works) {
    ZUVO_CO_ASSIGN_OR_RETURN(std::string text, text_or_failure(works));
    co_return text.size();
}

Eager<Done> checked_later(bool works) {
    ZUVO_CO_RETURN_IF_ERROR(done_or_failure(works));
    co_return Done();
}

TEST(ExpectedMacros, CoroutineTwinsReturnWithCoReturn) {
    EXPECT_EQ(*length_later(true).result, 5u);
    EXPECT_EQ(length_later(false).result->error(), "broken");
    EXPECT_TRUE(*checked_later(true).result);
    EXPECT_EQ(checked_later(false).result->error(), "refused");
}

}  // namespace
}  // namespace zuvo
