/*
 * Runs a table of texts through the control character check, including multi-byte characters that
 * contain bytes from 0x80 to 0x9F and are still accepted.
 */
#include "core/text/control_characters.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace zuvo::text {
namespace {

struct ControlCase {
    std::string_view text;
    bool refused;
};

TEST(ControlCharacters, RefusesC0DeleteAndC1AndNothingElse) {
    using namespace std::string_view_literals;
    // C1 controls take two bytes in UTF-8, 0xC2 and then 0x80 to 0x9F. The `sv` suffix keeps the
    // text after the nul, which a plain literal would lose on conversion.
    const ControlCase cases[] = {
        {"", false},
        {"plain name", false},
        {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", false},  // é, an em dash and an emoji
        {"\xC2\xA0no-break", false},                           // U+00A0 follows the C1 range
        {"tab\there", true},
        {"line\nbreak", true},
        {"nul\0inside"sv, true},
        {"\x1F", true},
        {"del\x7F", true},
        {"\xC2\x80", true},  // U+0080
        {"next line \xC2\x85", true},
        {"\xC2\x9F", true},  // U+009F
        {"ends with a lead byte \xC2", false},
    };
    for (const auto& [text, refused] : cases) {
        EXPECT_EQ(has_control_character(text), refused) << testing::PrintToString(std::string(text));
    }
}

}  // namespace
}  // namespace zuvo::text
