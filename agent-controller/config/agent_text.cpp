/*
 * Checks text for invisible and control characters and reports the first one refused by its code
 * point. Runs of printable ASCII are skipped, other ASCII goes through the control rule alone, and
 * the rest is decoded. Most invisible characters are refused outright, while joiners and the text
 * and emoji presentation selectors are judged by their neighbours, which Surroundings reads from
 * the text on both sides.
 */
#include "agent-controller/config/agent_text.hpp"

#include <cstdio>
#include <optional>

#include "core/text/byte_blocks.hpp"
#include "core/text/unicode_properties.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::agent_controller::config {
namespace {

constexpr char32_t zero_width_non_joiner = 0x200C;
constexpr char32_t zero_width_joiner = 0x200D;
constexpr char32_t text_presentation = 0xFE0E;
constexpr char32_t emoji_presentation = 0xFE0F;
constexpr char32_t malayalam_virama = 0x0D4D;

bool within(char32_t code_point, char32_t first, char32_t last) {
    return code_point >= first && code_point <= last;
}

bool is_skin_tone(char32_t code_point) {
    return within(code_point, 0x1F3FB, 0x1F3FF);
}

// The four ranges are what is left of printable ASCII without the space, digits and letters.
bool is_ascii_punctuation(char32_t code_point) {
    return within(code_point, 0x21, 0x2F) || within(code_point, 0x3A, 0x40) ||
           within(code_point, 0x5B, 0x60) || within(code_point, 0x7B, 0x7E);
}

// Invisible characters refused wherever they stand.
bool is_always_refused(char32_t code_point) {
    switch (code_point) {
        case 0x00AD:
        case 0x034F:
        case 0x061C:
        case 0x115F:
        case 0x1160:
        case 0x17B4:
        case 0x17B5:
        case 0x200B:
        case 0x200E:
        case 0x200F:
        case 0x3164:
        case 0xFEFF:
        case 0xFFA0:
            return true;
        default:
            break;
    }
    // The range 0xFE00 to 0xFE0D stops short of the two presentation selectors, which
    // check_agent_text judges by context.
    return within(code_point, 0x180B, 0x180F) || within(code_point, 0x202A, 0x202E) ||
           within(code_point, 0x2060, 0x206F) || within(code_point, 0xFE00, 0xFE0D) ||
           within(code_point, 0xFFF0, 0xFFF8) || within(code_point, 0x1BCA0, 0x1BCA3) ||
           within(code_point, 0x1D173, 0x1D17A) || within(code_point, 0xE0000, 0xE0FFF);
}

// Tab, line feed and carriage return depend on the caller's choice; the other C0 controls, DEL and
// the C1 controls are refused either way.
bool is_refused_control(char32_t code_point, LineBreaks line_breaks) {
    if (code_point == '\t' || code_point == '\n' || code_point == '\r') {
        return line_breaks == LineBreaks::Refused;
    }
    return code_point <= 0x1F || within(code_point, 0x7F, 0x9F);
}

// A text with the code point at [at, at + length) and its neighbours.
class Surroundings {
public:
    // The pointer must lie inside the text, which has to outlive this object, since only pointers
    // are kept.
    Surroundings(std::string_view text, const char* at, std::size_t length)
        : m_begin(text.data()), m_end(text.data() + text.size()), m_at(at), m_after(at + length) {}

    [[nodiscard]] bool has_previous() const { return m_at > m_begin; }
    [[nodiscard]] bool has_next() const { return m_after < m_end; }
    // Call previous() and next() only after has_previous() or has_next() has answered true;
    // neither checks the bounds itself.
    [[nodiscard]] char32_t previous() const { return text::previous_code_point(m_begin, m_at).value; }
    [[nodiscard]] char32_t next() const { return text::next_code_point(m_after, m_end).value; }

    // The code point before the previous one, when there is one.
    [[nodiscard]] std::optional<char32_t> second_previous() const {
        // Steps back over the previous code point by its byte length; landing on the beginning
        // means nothing stands before it.
        const char* before = m_at - text::previous_code_point(m_begin, m_at).length;
        if (before <= m_begin) {
            return std::nullopt;
        }
        return text::previous_code_point(m_begin, before).value;
    }

    // Walking back over presentation selectors and skin tones: the first other code point.
    [[nodiscard]] std::optional<char32_t> previous_emoji_base() const {
        const char* position = m_at;
        while (position > m_begin) {
            const text::CodePoint point = text::previous_code_point(m_begin, position);
            if (point.value != text_presentation && point.value != emoji_presentation &&
                !is_skin_tone(point.value)) {
                return point.value;
            }
            position -= point.length;
        }
        return std::nullopt;
    }

private:
    const char* m_begin;
    const char* m_end;
    const char* m_at;
    const char* m_after;
};

// ASCII letters don't count, so a joiner between "a" and "b" is refused.
bool is_letter_neighbour(char32_t code_point) {
    return code_point >= 0x80 && is_letter_or_mark(code_point);
}

bool between_letters(const Surroundings& around) {
    return around.has_previous() && around.has_next() && is_letter_neighbour(around.previous()) &&
           is_letter_neighbour(around.next());
}

// Digits, "#" and "*" are accepted because keycap emoji are built on them. Only the immediate
// neighbour counts, so a second selector in a row is refused.
bool allows_presentation_selector(const Surroundings& around) {
    if (!around.has_previous()) {
        return false;
    }
    const char32_t previous = around.previous();
    return is_extended_pictographic(previous) || previous == '#' || previous == '*' ||
           within(previous, '0', '9');
}

// Accepts the older spelling of a chillu: consonant, virama, joiner. For example, U+0D28 U+0D4D
// U+200D passes at the end of the text or before a space or punctuation. Before a non-ASCII
// letter, between_letters already decides.
bool is_malayalam_chillu(const Surroundings& around) {
    if (!around.has_previous() || around.previous() != malayalam_virama) {
        return false;
    }
    const auto consonant = around.second_previous();
    if (!consonant || !within(*consonant, 0x0D15, 0x0D39)) {
        return false;
    }
    if (!around.has_next()) {
        return true;
    }
    const char32_t next = around.next();
    return text::is_white_space(next) || is_ascii_punctuation(next) || text::is_punctuation(next);
}

// Modifiers may stand between the base and the joiner. In U+1F469 U+1F3FD U+200D U+1F4BB the walk
// back skips the skin tone, finds U+1F469, and the joiner passes because U+1F4BB follows.
bool joins_emoji(const Surroundings& around) {
    const auto base = around.previous_emoji_base();
    return base && is_extended_pictographic(*base) && around.has_next() &&
           is_extended_pictographic(around.next());
}

bool is_allowed_joiner(const Surroundings& around) {
    return between_letters(around) || is_malayalam_chillu(around) || joins_emoji(around);
}

// The first position at or after `at` that is not printable ASCII (U+0020 to U+007E), which every
// rule lets through; long texts are mostly such bytes, so they are skipped sixteen at a time.
const char* skip_printable_ascii(const char* at, const char* end) {
    // The length test keeps the sixteen-byte load inside the text. A block with any other byte
    // ends this loop, and the one below finds the exact position.
    while (end - at >= 16) {
        const text::Block block = text::load_block(at);
        if (text::any_lane((block < 0x20) | (block >= 0x7F))) {
            break;
        }
        at += 16;
    }
    // The casts matter where char is signed: bytes from 0x80 up would otherwise be negative.
    while (at < end && static_cast<unsigned char>(*at) >= 0x20 && static_cast<unsigned char>(*at) < 0x7F) {
        ++at;
    }
    return at;
}

std::string refusal(char32_t code_point) {
    char digits[16];
    // Pads to four digits, so a tab is reported as 0009, while larger code points take as many
    // digits as they need. Eight digits and the terminator fit the buffer.
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(code_point));
    return std::string(prohibited_character_text) + digits;
}

}  // namespace

bool is_extended_pictographic(char32_t code_point) {
    // The qualifier is needed: without it the function would call itself.
    return text::is_extended_pictographic(code_point);
}

bool is_letter_or_mark(char32_t code_point) {
    return code_point >= 0x80 && text::is_letter_or_mark(code_point);
}

std::expected<void, std::string> check_agent_text(std::string_view text, LineBreaks line_breaks) {
    const char* const end = text.data() + text.size();
    // Skipping again after each step leaves the body only bytes outside printable ASCII, and an
    // empty text never enters it.
    for (const char* at = skip_printable_ascii(text.data(), end); at < end;
         at = skip_printable_ascii(at, end)) {
        // ASCII is decided by the control rule alone, without decoding.
        if (static_cast<unsigned char>(*at) < 0x80) {
            if (is_refused_control(static_cast<unsigned char>(*at), line_breaks)) {
                return std::unexpected(refusal(static_cast<unsigned char>(*at)));
            }
            ++at;
            continue;
        }
        const text::CodePoint point = text::next_code_point(at, end);
        const char32_t code_point = point.value;
        bool refused = false;
        // The four context-dependent characters must be picked out before the general rule. None
        // of them is in is_always_refused, so without these branches they would pass anywhere.
        if (code_point == text_presentation || code_point == emoji_presentation) {
            refused = !allows_presentation_selector(Surroundings(text, at, point.length));
        } else if (code_point == zero_width_non_joiner) {
            refused = !between_letters(Surroundings(text, at, point.length));
        } else if (code_point == zero_width_joiner) {
            refused = !is_allowed_joiner(Surroundings(text, at, point.length));
        } else {
            // The control rule is still needed after decoding, for U+0080 to U+009F, which take
            // two bytes in UTF-8 and miss the ASCII branch.
            refused = is_always_refused(code_point) || is_refused_control(code_point, line_breaks);
        }
        if (refused) {
            return std::unexpected(refusal(code_point));
        }
        at += point.length;
    }
    return {};
}

}  // namespace zuvo::agent_controller::config
