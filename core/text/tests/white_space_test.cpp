#include "core/text/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuvo::text {
namespace {

TEST(UnicodeWhiteSpace, TrimsEveryWhiteSpaceCharacterAtBothEndsOnly) {
    struct Case {
        std::string given;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  a b  ", "a b"},
        // No-break space, line separator, ideographic space, next line around a word.
        {"\u00a0\u2028word\u3000\u0085", "word"},
        {"\u00a0inner\u00a0space\u00a0", "inner\u00a0space"},
        // Zero-width space and the byte-order mark are not white space.
        {"\u200bkeep\ufeff", "\u200bkeep\ufeff"},
        // Malformed bytes are kept as they are.
        {" \xff ", "\xff"},
        {"\xc2 ", "\xc2"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(trim_unicode_white_space(entry.given), entry.trimmed) << entry.given;
    }
}

}  // namespace
}  // namespace zuvo::text
