/*
 * Covers three functions over the same written forms of a UUID: 32 plain digits, 36 characters
 * with hyphens, 38 with braces and 45 with the `urn:uuid:` prefix. One accepts just the hyphenated
 * form in small letters, and one accepts all four forms. The third returns the reason for a
 * refusal, or an empty optional if there is none.
 */
#include "core/text/uuid_text.hpp"

#include <gtest/gtest.h>

namespace zuvo::text {
namespace {

TEST(UuidText, TellsTheWrittenFormsApart) {
    struct Case {
        std::string_view text;
        bool lowercase;
        bool any_form;
    };
    // Digits may be in either case in the general test, but the prefix must be in small letters.
    // The row ending in \xc3\xa9 has 36 bytes, so its length passes and its last two bytes fail as
    // digits.
    for (const Case& item : std::initializer_list<Case>{
             {"0f8fad5b-d9cb-469f-a165-70867728950e", true, true},
             {"0F8FAD5B-D9CB-469F-A165-70867728950E", false, true},
             {"0f8fad5b-d9cb-469f-a165-70867728950E", false, true},
             {"0f8fad5b-d9cb-469f-a165-7086772895\xc3\xa9", false, false},
             {"0f8fad5bd9cb469fa16570867728950e", false, true},
             {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false, true},
             {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", false, true},
             {"URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e", false, false},
             {"0f8fad5b-d9cb-469f-a165-70867728950", false, false},
             {"0f8fad5bd9cb-469f-a165-70867728950e-", false, false},
             {"0f8fad5g-d9cb-469f-a165-70867728950e", false, false},
             {"(0f8fad5b-d9cb-469f-a165-70867728950e)", false, false},
             {"", false, false},
         }) {
        EXPECT_EQ(is_lowercase_uuid(item.text), item.lowercase) << item.text;
        EXPECT_EQ(is_uuid_text(item.text), item.any_form) << item.text;
    }
}

TEST(UuidText, FaultsSayWhatIsWrongAndWhere) {
    struct Case {
        std::string_view text;
        std::string_view fault;
    };
    // The length is judged first, and positions then count from 1: `g` is the eighth character of
    // its text. The length also selects the form, which is why a text of 38 characters is expected
    // to begin with `{`.
    for (const Case& item : std::initializer_list<Case>{
             {"0f8fad5b-d9cb-469f-a165-70867728950",
              "invalid length: expected 32, 36, 38 or 45 characters, found 35"},
             {"0f8fad5g-d9cb-469f-a165-70867728950e",
              "invalid character: expected a hexadecimal digit, found `g` at 8"},
             {"0f8fad5bd9cb-469f-a165-70867728950e-", "invalid character: expected `-`, found `d` at 9"},
             {"(0f8fad5b-d9cb-469f-a165-70867728950e)", "invalid character: expected `{`, found `(` at 1"},
             {"URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e",
              "invalid character: expected the prefix `urn:uuid:`, found `U` at 1"},
             {"0f8fad5bd9cb469fa16570867728950\xc3",
              "invalid character: expected a hexadecimal digit, found byte 0xc3 at 32"},
         }) {
        EXPECT_EQ(uuid_text_fault(item.text), std::optional<std::string>(item.fault)) << item.text;
    }
    EXPECT_EQ(uuid_text_fault("{0F8FAD5B-D9CB-469F-A165-70867728950E}"), std::nullopt);
}

}  // namespace
}  // namespace zuvo::text
