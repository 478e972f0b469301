/*
 * Pins the JSON form of the two sign-out choices from both sides: what read_choices accepts or
 * refuses, and the text write_choices produces. The reading tests walk tables and name the failing
 * input in their messages. The writing test feeds written text back to the reader, so a change to
 * one side alone shows up.
 */
#include "app/startup/sign_out_choices.hpp"

#include <gtest/gtest.h>

namespace zuvo::app::startup {
namespace {

TEST(SignOutChoices, ReadsBothForms) {
    const struct {
        std::string_view text;
        Choices expected;
    } cases[] = {
        {R"({"wipe":true,"removeAgents":false})", {.wipe = true, .remove_agents = false}},
        {" {\n \"removeAgents\" : true , \"wipe\" : false }\t\n", {.wipe = false, .remove_agents = true}},
        {"[false,true]", {.wipe = false, .remove_agents = true}},
    };
    for (const auto& [text, expected] : cases) {
        const auto choices = read_choices(text);
        // The error is streamed only when the check fails, so error() is not asked of a result
        // that holds a value.
        ASSERT_TRUE(choices) << text << ": " << choices.error();
        EXPECT_EQ(*choices, expected) << text;
    }
}

TEST(SignOutChoices, RefusesAnythingButExactlyTheTwoMembers) {
    const struct {
        std::string_view text;
        std::string_view reason;
    } cases[] = {
        {R"({"wipe":true})", "missing field `removeAgents`"},
        {R"({"wipe":true,"wipe":false,"removeAgents":false})", "duplicate field `wipe`"},
        {R"({"wipe":true,"removeAgents":false,"extra":1})",
         "unknown field `extra`, expected `wipe` or `removeAgents`"},
        {R"({"wipe":"yes","removeAgents":false})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"wipe":true,"removeAgents":false} x)", "trailing characters"},
        {"[true]", "invalid length 1, expected struct Choices with 2 elements"},
        {"[true,false,true]", "trailing characters"},
        {"\xEF\xBB\xBF[true,true]", ""},
        {"", ""},
    };
    for (const auto& [text, reason] : cases) {
        const auto choices = read_choices(text);
        ASSERT_FALSE(choices) << text;
        // Only the start of the error is compared, so whatever follows the reason may differ.
        EXPECT_TRUE(choices.error().starts_with(reason)) << text << ": " << choices.error();
    }
}

TEST(SignOutChoices, WritesTheCompactObjectThatReadsBack) {
    // Opposite values expose a swapped or stuck member. A swap made by both functions would still
    // read back, which is why the exact text is pinned below.
    for (const Choices choices : {Choices{true, false}, Choices{false, true}}) {
        EXPECT_EQ(read_choices(write_choices(choices)), choices);
    }
    EXPECT_EQ(write_choices({.wipe = false, .remove_agents = true}), R"({"wipe":false,"removeAgents":true})");
}

}  // namespace
}  // namespace zuvo::app::startup
