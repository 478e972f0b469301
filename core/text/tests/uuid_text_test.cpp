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
    for (const Case& item : std::initializer_list<Case>{
             {"0f8fad5b-d9cb-469f-a165-70867728950e", true, true},
             {"0F8FAD5B-D9CB-469F-A165-70867728950E", false, true},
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

}  // namespace
}  // namespace zuvo::text
