/*
 * Checks the reader that hands over a JSON array one element at a time against the parser that
 * takes the whole text. Each sample is fed in pieces of several sizes, its elements are parsed and
 * joined again, and the result must equal the whole text parsed and dumped, or both must refuse. A
 * second test covers a callback that refuses an element itself.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json/array_elements.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

namespace {

namespace json = zuvo::json;

// The array as parsing its elements' texts and writing them back gives it, taken in pieces of
// `step` bytes; nothing when the frame or an element is refused.
std::optional<std::string> in_pieces(std::string_view text, std::size_t step) {
    std::string written = "[";
    json::ArrayElements elements([&](std::string_view element) {
        const auto value = json::parse(element);
        if (!value) {
            return false;
        }
        // `written` starts as `[`, so a length above 1 means an element is already there and a
        // comma is due.
        written += (written.size() > 1 ? "," : "") + json::dump(*value);
        return true;
    });
    for (std::size_t at = 0; at < text.size(); at += step) {
        // The result of take() is dropped here, so a refusal part way has to show up again in
        // finish().
        elements.take(text.substr(at, step));
    }
    return elements.finish() ? std::optional(written + "]") : std::nullopt;
}

// What parsing the whole text gives, when it is an array.
std::optional<std::string> whole(std::string_view text) {
    const auto value = json::parse(text);
    return value && value->is_array() ? std::optional(json::dump(*value)) : std::nullopt;
}

TEST(ArrayElements, InAnyPiecesAcceptsAndRefusesWhatParsingTheWholeArrayDoes) {
    // 127 levels is the most the parser takes. With one more array around it, the single element
    // is 127 deep and parses alone, so the element reader has to count the outer array to refuse
    // it too.
    const std::string deepest = std::string(127, '[') + std::string(127, ']');
    const std::vector<std::string> texts{
        "[]",
        " \t\r\n[ ]\n",
        R"([1,-2.5e3,true,false,null,"a\"],[{","\\",{"b":[1,{"c":"}"}],"a":2,"b":0},[[]],"é"])",
        "[ 1 , 2 ]",
        "[0]",
        deepest,
        "[" + deepest + "]",
        "[1 2]",
        "[1,]",
        "[,1]",
        "[1,,2]",
        "[",
        "[1",
        "[\"open",
        "[]]",
        "[] x",
        "[][]",
        "{}",
        "\"s\"",
        "1",
        "",
        "\xEF\xBB\xBF[]",
        "[01]",
        "[1{}]",
        "[{}{}]",
        "[\"a\"\"b\"]",
        "[tru]",
        "[\"a\nb\"]",
        "[\"\xC3\"]",
        "[{\"a\":1,}]",
        "[{]",
        "[\f1]",
    };
    for (const std::string& text : texts) {
        // The last step is longer than the text and gives it in one piece; step 1 cuts inside
        // strings, escapes and multi-byte characters.
        for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{5}, text.size() + 1}) {
            EXPECT_EQ(in_pieces(text, step), whole(text)) << text << " in pieces of " << step;
        }
    }
}

TEST(ArrayElements, AnElementRefusedEndsTheReading) {
    std::vector<std::string> seen;
    json::ArrayElements elements([&](std::string_view element) {
        seen.emplace_back(element);
        return element != "2";
    });
    EXPECT_TRUE(elements.take("[1, 2"));
    // A number has no end mark of its own, so `2` is handed over only when this comma arrives, and
    // the refusal comes with this piece. The `3` does not reach the callback.
    EXPECT_FALSE(elements.take(", 3"));
    EXPECT_FALSE(elements.take("]"));
    EXPECT_FALSE(elements.finish());
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

}  // namespace
