/*
 * Pins down which values is_json_content_type accepts: letter case and surrounding spaces or tabs
 * are ignored, but a parameter, a longer subtype with the same beginning, another type, or an
 * empty or blank value is refused.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "app/plugin_host/json_content_type.hpp"

namespace zuvo::app::plugin_host {
namespace {

TEST(JsonContentType, AcceptsTheBareMediaTypeOnly) {
    const std::pair<std::string_view, bool> cases[] = {
        {"application/json", true},
        {"  Application/JSON\t", true},
        {"APPLICATION/JSON", true},
        {"application/json; charset=utf-8", false},
        {"application/json-patch+json", false},
        {"text/json", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(is_json_content_type(value), expected) << value;
    }
}

}  // namespace
}  // namespace zuvo::app::plugin_host
