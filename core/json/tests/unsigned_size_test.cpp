/*
 * Checks that UnsignedSize covers the full 64-bit unsigned range and that its refusals say
 * "usize". Bad input goes through both reading paths, from a parsed value and straight from text,
 * which must agree on the message.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/json/json.hpp"
#include "core/json/unsigned_size.hpp"

namespace zuvo::json {
namespace {

TEST(UnsignedSize, ReadsLikeU64ButNamesTheSizeType) {
    const auto read =
        read_value<std::vector<UnsignedSize>>(nlohmann::json::parse("[0,18446744073709551615]"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, (std::vector<UnsignedSize>{0, 18446744073709551615u}));
    EXPECT_EQ(write(*read), "[0,18446744073709551615]");

    // 18446744073709551616 is 2^64, one more than fits, so it is held as a double and shown in
    // that double's shortest form.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"[3,-1]", "invalid value: integer `-1`, expected usize"},
        {"[1.0]", "invalid type: floating point `1.0`, expected usize"},
        {"[18446744073709551616]", "invalid type: floating point `18446744073709552000.0`, expected usize"},
        {R"(["7"])", R"(invalid type: string "7", expected usize)"},
        {"[null]", "invalid type: null, expected usize"},
    };
    for (const auto& [text, message] : refused) {
        // The parse result is dereferenced unchecked, which holds because each text is well-formed
        // JSON and just the element type is wrong.
        const auto from_value = read_value<std::vector<UnsignedSize>>(*parse(text));
        ASSERT_FALSE(from_value.has_value()) << text;
        EXPECT_EQ(from_value.error(), message) << text;
        const auto from_text = read_text<std::vector<UnsignedSize>>(text);
        ASSERT_FALSE(from_text.has_value()) << text;
        // Reading from text appends a position; the column differs from case to case, so the
        // comparison stops before it.
        EXPECT_TRUE(from_text.error().starts_with(std::string(message) + " at line 1 column "))
            << from_text.error();
    }
}

}  // namespace
}  // namespace zuvo::json
