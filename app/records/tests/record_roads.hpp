#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

// Every record reaches the core either as a parsed value (a command argument) or as text; these
// helpers put a case through both roads.
namespace zuvo::app::records::testing {

// Reads the text both ways and checks that the two agree; fails the test when either refuses.
template <class T>
std::optional<T> read_both(std::string_view text) {
    const auto value = json::parse(text);
    if (!value) {
        ADD_FAILURE() << "not JSON: " << text << ": " << value.error();
        return std::nullopt;
    }
    auto from_value = json::read_value<T>(*value);
    const auto from_text = json::read_text<T>(text);
    if (!from_value || !from_text) {
        ADD_FAILURE() << text << ": " << (from_value ? from_text.error() : from_value.error());
        return std::nullopt;
    }
    EXPECT_TRUE(*from_value == *from_text) << text;
    return std::move(*from_value);
}

// The value road refuses with exactly `message`; the text road with `text_message` (the same
// by default) followed by the position. The roads differ where text order or leftover elements
// matter.
template <class T>
void expect_refused(std::string_view text, std::string_view message,
                    std::optional<std::string_view> text_message = std::nullopt) {
    const auto value = json::parse(text);
    ASSERT_TRUE(value.has_value()) << text << ": " << value.error();
    const auto from_value = json::read_value<T>(*value);
    ASSERT_FALSE(from_value.has_value()) << "read from a value: " << text;
    EXPECT_EQ(from_value.error(), message) << text;
    const auto from_text = json::read_text<T>(text);
    ASSERT_FALSE(from_text.has_value()) << "read from text: " << text;
    const std::string expected_start = std::string(text_message.value_or(message)) + " at line ";
    EXPECT_TRUE(from_text.error().starts_with(expected_start))
        << text << "\n  got:      " << from_text.error() << "\n  expected: " << expected_start << "...";
}

}  // namespace zuvo::app::records::testing
