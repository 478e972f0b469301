/*
 * Checks which characters agent text may contain, above all the invisible ones whose acceptance
 * depends on their neighbours. A table pairs each text with the code point the refusal must name,
 * or with nothing when the text passes, and one loop runs check_agent_text over it. A second test
 * pins the two character classes that explain several of the table's results.
 */
#include "agent-controller/config/agent_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuvo::agent_controller::config {
namespace agent_text_test {

struct TextCase {
    const char* name;
    std::string text;
    LineBreaks line_breaks;
    // The code point named by the failure, or empty when the text passes.
    std::string refused;
};

// The pieces are spelled as UTF-8 bytes so that the invisible ones can be seen in the source and
// no editor can drop or normalise them.
const std::string devanagari_ka = "\xE0\xA4\x95";
const std::string devanagari_ssa = "\xE0\xA4\xB7";
const std::string zwj = "\xE2\x80\x8D";
const std::string zwnj = "\xE2\x80\x8C";
const std::string vs16 = "\xEF\xB8\x8F";
const std::string man = "\xF0\x9F\x91\xA8";
const std::string woman = "\xF0\x9F\x91\xA9";
const std::string girl = "\xF0\x9F\x91\xA7";
const std::string medium_skin = "\xF0\x9F\x8F\xBD";
const std::string heart = "\xE2\x9D\xA4";
// Two code points, the consonant U+0D28 and the virama U+0D4D. A joiner after such a pair forms a
// chillu, a letter form that may end a word, so it needs no letter behind it.
const std::string malayalam_na_virama = "\xE0\xB4\xA8\xE0\xB5\x8D";
const std::string arabic_beh = "\xD8\xA8";

TEST(AgentText, DecidesEachCharacterByItsNeighbours) {
    // A joiner passes between non-ASCII letters, between pictographs, or as a chillu. The family
    // emoji shows that a skin tone or a presentation selector may stand between pictograph and
    // joiner. A chillu may be followed by the end, a space or punctuation, but an ASCII letter
    // after it is refused as 200D. Failures name the first offender in at least four upper-case
    // hex digits: the flag U+1F3F4 passes and the tag character behind it gives E0067.
    const TextCase cases[] = {
        {"empty text", "", LineBreaks::Refused, ""},
        {"letters, digits, punctuation and emoji", "Hello, world 42! \xF0\x9F\x98\x80", LineBreaks::Refused,
         ""},
        {"line feed allowed", "a\nb\r\n\tc", LineBreaks::Allowed, ""},
        {"line feed refused", "a\nb", LineBreaks::Refused, "000A"},
        {"form feed", "a\fb", LineBreaks::Allowed, "000C"},
        {"delete", "a\x7f", LineBreaks::Allowed, "007F"},
        {"C1 control", "a\xC2\x85", LineBreaks::Allowed, "0085"},
        {"zero width space", "ab\xE2\x80\x8B", LineBreaks::Refused, "200B"},
        {"tag character", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2", LineBreaks::Refused, "E0067"},
        {"joiner between Devanagari letters", devanagari_ka + zwj + devanagari_ssa, LineBreaks::Refused, ""},
        {"joiner between ASCII letters", "a" + zwj + "b", LineBreaks::Refused, "200D"},
        {"joiner at the start", zwj + devanagari_ka, LineBreaks::Refused, "200D"},
        {"non-joiner between Arabic letters", arabic_beh + zwnj + arabic_beh, LineBreaks::Refused, ""},
        {"non-joiner at the end", arabic_beh + zwnj, LineBreaks::Refused, "200C"},
        {"family emoji", man + medium_skin + zwj + woman + vs16 + zwj + girl, LineBreaks::Refused, ""},
        {"joiner after a pictograph before a letter", man + zwj + "x", LineBreaks::Refused, "200D"},
        {"chillu at the end", malayalam_na_virama + zwj, LineBreaks::Refused, ""},
        {"chillu before a space", malayalam_na_virama + zwj + " x", LineBreaks::Refused, ""},
        {"chillu before a comma", malayalam_na_virama + zwj + ",", LineBreaks::Refused, ""},
        {"chillu before a full stop", malayalam_na_virama + zwj + ".", LineBreaks::Refused, ""},
        {"chillu before an ASCII letter", malayalam_na_virama + zwj + "a", LineBreaks::Refused, "200D"},
        {"chillu before a Malayalam letter", malayalam_na_virama + zwj + "\xE0\xB4\x95", LineBreaks::Refused,
         ""},
        {"chillu before CJK punctuation", malayalam_na_virama + zwj + "\xE3\x80\x82", LineBreaks::Refused,
         ""},
        {"virama without a consonant before", "\xE0\xB5\x8D" + zwj, LineBreaks::Refused, "200D"},
        {"presentation after a heart", heart + vs16, LineBreaks::Refused, ""},
        {"keycaps", "#" + vs16 + "*" + vs16 + "7" + vs16 + "\xE2\x83\xA3", LineBreaks::Refused, ""},
        {"presentation at the start", vs16 + "a", LineBreaks::Refused, "FE0F"},
        {"presentation after a letter", "a\xEF\xB8\x8E", LineBreaks::Refused, "FE0E"},
        {"variation selector 1", heart + "\xEF\xB8\x80", LineBreaks::Refused, "FE00"},
        {"only the first is named", "a\xE2\x80\x8E\xE2\x80\x8B", LineBreaks::Refused, "200E"},
        {"byte order mark", "\xEF\xBB\xBFx", LineBreaks::Refused, "FEFF"},
        {"soft hyphen", "co\xC2\xADop", LineBreaks::Refused, "00AD"},
        {"bidi override", "\xE2\x80\xAE", LineBreaks::Refused, "202E"},
        {"musical formatting", "\xF0\x9D\x85\xB3", LineBreaks::Refused, "1D173"},
        {"variation selector supplement", "\xF3\xA0\x84\x80", LineBreaks::Refused, "E0100"},
        {"Hangul filler", "\xE3\x85\xA4", LineBreaks::Refused, "3164"},
    };
    for (const TextCase& entry : cases) {
        // The table shares one set of assertions, so without the name a failure would not tell
        // which case it came from.
        SCOPED_TRACE(entry.name);
        const auto checked = check_agent_text(entry.text, entry.line_breaks);
        if (entry.refused.empty()) {
            EXPECT_TRUE(checked.has_value()) << checked.error();
        } else {
            // Stops the test here if the text was accepted, because reading error() from a result
            // that holds a value is undefined.
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(),
                      "Agent text contains prohibited invisible character U+" + entry.refused);
        }
    }
}

// ASCII letters don't count, which is why a joiner between "a" and "b" is refused while one
// between Devanagari letters passes. The virama U+0D4D counts as a mark. U+3002 is punctuation, so
// a chillu may stand before it as at the end of a word. "#" is no pictograph, so a presentation
// selector after it, as in keycaps, needs a rule of its own.
TEST(AgentText, LettersAndMarksCountOnlyBeyondAscii) {
    EXPECT_FALSE(is_letter_or_mark('a'));
    EXPECT_TRUE(is_letter_or_mark(0x00E9));
    EXPECT_TRUE(is_letter_or_mark(0x0D4D));  // a combining mark
    EXPECT_FALSE(is_letter_or_mark(0x3002));
    EXPECT_TRUE(is_extended_pictographic(0x2764));
    EXPECT_FALSE(is_extended_pictographic('#'));
}

}  // namespace agent_text_test
}  // namespace zuvo::agent_controller::config
