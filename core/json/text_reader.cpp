/*
 * Reads JSON directly from a text through one cursor, `m_at`, which moves forward as tokens are
 * accepted. Callers either pull a document piece by piece, with the begin and step methods around
 * the value readers, or hand a whole value to `parse_value` or the skipping methods. Failures
 * return false or `Step::Failed` and leave a message and a byte offset, which `error_text` turns
 * into line and column. Nesting is limited by `m_budget`: opening a container takes one level and
 * the step that meets its closing bracket gives it back.
 */
#include "core/json/text_reader.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <type_traits>

#include "core/json/messages.hpp"
#include "core/json/string_scan.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::json {

namespace {

// JSON allows just these four; other blanks, such as a form feed, are reported as unexpected
// bytes.
constexpr bool is_whitespace(char byte) {
    return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
}

// `skip_number` compares `m_error` with this constant to recognize the failure, so `read_number`
// has to report it with the same text.
constexpr std::string_view out_of_range = "number out of range";

// The letters that may follow a backslash, other than "u", and the characters they stand for.
constexpr std::string_view escape_letters = "\"\\/bfnrt";
// Paired with the letters by index: "n" is at 5 and so is the newline. The assertion below
// compares lengths, not order, so both strings must be edited together.
constexpr std::string_view escaped_characters = "\"\\/\b\f\n\r\t";
static_assert(escape_letters.size() == escaped_characters.size());

constexpr bool is_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

// Splits the point into groups of six bits from the low end, with the lead byte holding the rest:
// U+20AC becomes E2 82 AC. Surrogates are not checked here; `read_escape` has already refused or
// combined them.
void append_utf8(std::string& out, std::uint32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// Whether a number that from_chars found out of range is too small (it becomes zero) rather
// than too large: the position of its first significant digit relative to the decimal point.
bool underflows(const char* at, const char* end) {
    if (*at == '-') {
        ++at;
    }
    // Reads the number as 0.d... times ten to the power `position`: 123 gives 3, 0.5 gives 0 and
    // 0.001 gives -2.
    long position = 0;
    bool significant = false;
    for (; at < end && is_digit(*at); ++at) {
        significant = significant || *at != '0';
        if (significant) {
            ++position;
        }
    }
    if (at < end && *at == '.') {
        for (++at; at < end && is_digit(*at); ++at) {
            // With a significant digit before the point, the fraction cannot move the position.
            if (significant) {
                break;
            }
            if (*at != '0') {
                significant = true;
                break;
            }
            --position;
        }
        // The remaining fraction digits are passed over just to reach the exponent.
        while (at < end && is_digit(*at)) {
            ++at;
        }
    }
    long exponent = 0;
    if (at < end && (*at == 'e' || *at == 'E')) {
        ++at;
        // Reading on without a bounds check relies on `read_number`, which has already required a
        // digit after the "e" and its sign.
        const bool negative = *at == '-';
        if (*at == '-' || *at == '+') {
            ++at;
        }
        for (; at < end && is_digit(*at); ++at) {
            // Growth stops at a million, so the exponent stays below ten million and cannot
            // overflow however many digits it has.
            if (exponent < 1'000'000) {
                exponent = exponent * 10 + (*at - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // A sum of zero or less means a value below 1. Since a double's limits lie far to either side
    // of 1, that is enough to tell the cases apart: 0.001e-400 gives -402, 123e400 gives 403.
    return position + exponent <= 0;
}

}  // namespace

// Keeps pointers into the text and copies nothing, so the text must outlive the reader and the
// string views it hands out.
TextReader::TextReader(std::string_view text, ParseOptions options)
    : m_begin(text.data()), m_at(text.data()), m_end(text.data() + text.size()), m_options(options) {}

// Consumes whitespace but not the byte it returns, so errors raised afterwards are measured from
// the token. The byte goes through unsigned char, which keeps 0xFF (255) apart from the -1 that
// marks the end.
int TextReader::peek() {
    while (m_at < m_end && is_whitespace(*m_at)) {
        ++m_at;
    }
    return m_at < m_end ? static_cast<unsigned char>(*m_at) : -1;
}

// Returns false so that callers can fail and return in one statement. A later failure overwrites
// an earlier one.
bool TextReader::fail_at(std::size_t offset, std::string message) {
    m_error = std::move(message);
    m_error_offset = offset;
    return false;
}

// Places the error after the bytes consumed so far, for problems noticed once the offending token
// has been read.
bool TextReader::fail(std::string message) {
    return fail_at(static_cast<std::size_t>(m_at - m_begin), std::move(message));
}

// Counts the byte under the cursor as well, without consuming it: with the cursor on the "x" of
// "[x" the offset is 2. At the end of the text there is no such byte and nothing is added.
bool TextReader::fail_at_next(std::string message) {
    const std::size_t offset = static_cast<std::size_t>(m_at - m_begin) + (m_at < m_end ? 1 : 0);
    return fail_at(offset, std::move(message));
}

bool TextReader::fail_end_of_text(std::string_view inside) {
    return fail_at(static_cast<std::size_t>(m_end - m_begin), "EOF while parsing " + std::string(inside));
}

std::string TextReader::error_text() const {
    std::size_t line = 1;
    std::size_t column = 0;
    for (const char* at = m_begin; at < m_begin + m_error_offset; ++at) {
        if (*at == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return m_error + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The level is taken before the test, so a budget of 3 admits two nested containers and refuses
// the third. The caller has already consumed the bracket, which puts the error just after it.
bool TextReader::enter() {
    if (--m_budget == 0) {
        return fail(std::string(recursion_limit_exceeded));
    }
    return true;
}

// Stops at the first differing byte: "nul" ends as an end-of-text error, while "nulx" fails at
// column 4. What follows the word is left for the next read to judge.
bool TextReader::read_literal(std::string_view word) {
    for (const char expected : word) {
        if (m_at == m_end) {
            return fail_end_of_text("a value");
        }
        if (*m_at != expected) {
            return fail_at_next("expected ident");
        }
        ++m_at;
    }
    return true;
}

bool TextReader::read_null() {
    peek();
    return read_literal("null");
}

// Anything not starting with "t" is tried as "false", so a wrong token fails in `read_literal`.
// `value` is set before that check and means nothing after a failure.
bool TextReader::read_boolean(bool& value) {
    value = peek() == 't';
    return read_literal(value ? "true" : "false");
}

// Checks the JSON grammar by hand and sorts the number into three kinds. 5 is Unsigned and -5
// Negative, both exact; a fraction, an exponent, an integer too large for its kind and -0 all
// become Float.
bool TextReader::read_number(Number& number) {
    const int next = peek();
    if (next == -1) {
        return fail_end_of_text("a value");
    }
    if (next != '-' && !is_digit(static_cast<char>(next))) {
        return fail_at_next("invalid number");
    }
    const char* start = m_at;
    const bool negative = *m_at == '-';
    if (negative) {
        ++m_at;
    }
    if (m_at == m_end) {
        return fail_end_of_text("a value");
    }
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (*m_at == '0') {
        ++m_at;
        // JSON forbids leading zeros: "01" fails at the 1, while "0", "0.5" and "0e1" go on.
        if (m_at < m_end && is_digit(*m_at)) {
            return fail_at_next("invalid number");
        }
    } else if (is_digit(*m_at)) {
        for (; m_at < m_end && is_digit(*m_at); ++m_at) {
            const auto digit = static_cast<std::uint64_t>(*m_at - '0');
            // Tests before multiplying, so the product cannot wrap: after 1844674407370955161 a
            // final 5 still fits and a 6 does not. Once the flag is set the magnitude is no longer
            // used, but the loop runs on to find the end of the number.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                overflow = true;
            } else {
                magnitude = magnitude * 10 + digit;
            }
        }
    } else {
        return fail_at_next("invalid number");
    }
    bool is_float = false;
    if (m_at < m_end && *m_at == '.') {
        ++m_at;
        // At least one digit must follow, so "1." and "1e+" are refused.
        if (!skip_digits()) {
            return false;
        }
        is_float = true;
    }
    if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
        ++m_at;
        if (m_at < m_end && (*m_at == '+' || *m_at == '-')) {
            ++m_at;
        }
        if (!skip_digits()) {
            return false;
        }
        is_float = true;
    }
    if (!is_float && !overflow) {
        if (!negative) {
            number.kind = Number::Kind::Unsigned;
            number.unsigned_value = magnitude;
            return true;
        }
        // The limit is 2^63 inclusive, which lets the smallest int64 stay exact: 0 - 2^63 wraps to
        // the same bits, and the cast makes them -9223372036854775808. Zero is left out because an
        // integer cannot hold the sign of -0.
        if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63) {
            number.kind = Number::Kind::Negative;
            number.negative_value = static_cast<std::int64_t>(0 - magnitude);
            return true;
        }
    }
    number.kind = Number::Kind::Float;
    // Converts from the first character, sign included, rather than from `magnitude`, which may
    // have overflowed and lacks the fraction and exponent.
    const auto result = std::from_chars(start, m_at, number.float_value);
    if (result.ec == std::errc::result_out_of_range) {
        if (!underflows(start, m_at)) {
            return fail(std::string(out_of_range));
        }
        // `from_chars` leaves its output untouched when out of range, so the zero has to be stored
        // here, with its sign: -1e-999 reads as -0.0.
        number.float_value = negative ? -0.0 : 0.0;
    }
    return true;
}

bool TextReader::skip_digits() {
    if (m_at == m_end) {
        return fail_end_of_text("a value");
    }
    if (!is_digit(*m_at)) {
        return fail_at_next("invalid number");
    }
    while (m_at < m_end && is_digit(*m_at)) {
        ++m_at;
    }
    return true;
}

// Accepts what `read_number` accepts, plus a well-formed number that is too large, such as 1e999.
// In that case `m_error` stays filled although the result is true, so success must be judged by
// the return value.
bool TextReader::skip_number() {
    Number ignored;
    if (read_number(ignored)) {
        return true;
    }
    // A discarded value only has to be well-formed; its magnitude does not matter.
    return m_error == out_of_range && m_error_offset == static_cast<std::size_t>(m_at - m_begin);
}

// Shifts in four bits per digit: "00e9" gives 0xE9. Surrogate halves are returned as they are, for
// `read_escape` to pair or refuse.
bool TextReader::read_hex_quad(std::uint32_t& value) {
    value = 0;
    for (int index = 0; index < 4; ++index) {
        if (m_at == m_end) {
            return fail_end_of_text("a string");
        }
        const char digit = *m_at;
        std::uint32_t nibble = 0;
        if (is_digit(digit)) {
            nibble = static_cast<std::uint32_t>(digit - '0');
        } else if (digit >= 'a' && digit <= 'f') {
            nibble = static_cast<std::uint32_t>(digit - 'a' + 10);
        } else if (digit >= 'A' && digit <= 'F') {
            nibble = static_cast<std::uint32_t>(digit - 'A' + 10);
        } else {
            return fail_at_next("invalid escape");
        }
        value = (value << 4) | nibble;
        ++m_at;
    }
    return true;
}

// Expects the cursor on the backslash, leaves it after the whole escape and appends the decoded
// character to the buffer.
bool TextReader::read_escape(std::string& buffer) {
    ++m_at;  // the backslash
    if (m_at == m_end) {
        return fail_end_of_text("a string");
    }
    // The letter is consumed before it is judged, which is why a bad one is reported with `fail`
    // and not `fail_at_next`.
    const char kind = *m_at++;
    if (kind != 'u') {
        const std::size_t found = escape_letters.find(kind);
        if (found == std::string_view::npos) {
            return fail("invalid escape");
        }
        buffer.push_back(escaped_characters[found]);
        return true;
    }
    std::uint32_t point = 0;
    if (!read_hex_quad(point)) {
        return false;
    }
    // A low surrogate cannot come first; it is valid just as the second half of a pair.
    if (point >= 0xDC00 && point <= 0xDFFF) {
        return fail("lone leading surrogate in hex escape");
    }
    if (point >= 0xD800 && point <= 0xDBFF) {
        for (const char expected : {'\\', 'u'}) {
            if (m_at == m_end) {
                return fail_end_of_text("a string");
            }
            if (*m_at != expected) {
                return fail_at_next("unexpected end of hex escape");
            }
            ++m_at;
        }
        std::uint32_t low = 0;
        if (!read_hex_quad(low)) {
            return false;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
            return fail("lone leading surrogate in hex escape");
        }
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(buffer, point);
    return true;
}

// Expects the cursor on the opening quote. Without escapes `text` is a view into the input and
// `buffer` is left alone; with one, the decoded string is built in `buffer` and `text` points
// there, valid until that buffer changes.
bool TextReader::scan_string(std::string& buffer, std::string_view& text, bool check_utf8) {
    ++m_at;  // the opening quote
    const char* start = m_at;
    // Start of the plain bytes not yet copied. For a\nb, "a" is copied at the backslash, the
    // decoded newline is appended, and "b" follows at the closing quote.
    const char* run = m_at;
    bool buffered = false;
    while (true) {
        // The stretch up to the next quote, backslash or control character is checked as UTF-8 in
        // one call when it holds bytes beyond ASCII; only a failure walks it character by character.
        const char* stretch = m_at;
        bool beyond_ascii = false;
        m_at = detail::skip_string_bytes(m_at, m_end, beyond_ascii);
        if (check_utf8 && beyond_ascii &&
            !text::is_valid_utf8(std::string_view(stretch, static_cast<std::size_t>(m_at - stretch)))) {
            // With this option the error is placed after the closing quote of the string instead
            // of at the bad byte.
            if (m_options.bytes_received) {
                return fail_past_string_end("invalid unicode code point");
            }
            const char* stop = m_at;
            // Steps over whole characters until one has length 0, leaving the cursor on its first
            // byte for the error position.
            for (m_at = stretch; m_at < stop;) {
                const std::size_t length = text::utf8_sequence_length(m_at, m_end);
                if (length == 0) {
                    break;
                }
                m_at += length;
            }
            return fail_at_next("invalid UTF-8 in string");
        }
        if (m_at == m_end) {
            return fail_end_of_text("a string");
        }
        const auto byte = static_cast<unsigned char>(*m_at);
        if (byte == '"') {
            if (buffered) {
                buffer.append(run, m_at);
                text = buffer;
            } else {
                text = std::string_view(start, static_cast<std::size_t>(m_at - start));
            }
            ++m_at;
            return true;
        }
        if (byte == '\\') {
            // Clears what an earlier string left behind, at the first escape only; doing so again
            // would lose the part already decoded.
            if (!buffered) {
                buffer.clear();
                buffered = true;
            }
            buffer.append(run, m_at);
            if (!read_escape(buffer)) {
                return false;
            }
            run = m_at;
            continue;
        }
        // The scan stops at a quote, a backslash, a control character or the end, and the other
        // three are handled above.
        return fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// Moves to the end of a string already known to be bad. If the text ends before the closing quote,
// the end-of-text error is reported in place of `message`.
bool TextReader::fail_past_string_end(std::string message) {
    while (m_at < m_end && *m_at != '"') {
        // An escape is passed as a pair, so an escaped quote does not end the string. The bounds
        // test keeps a final backslash from carrying the cursor past the end.
        m_at += *m_at == '\\' && m_at + 1 < m_end ? 2 : 1;
    }
    if (m_at == m_end) {
        return fail_end_of_text("a string");
    }
    ++m_at;
    return fail(std::move(message));
}

bool TextReader::read_string(std::string& text) {
    const int next = peek();
    if (next != '"') {
        return next == -1 ? fail_end_of_text("a value") : fail_at_next("expected value");
    }
    std::string_view read;
    if (!scan_string(text, read)) {
        return false;
    }
    // `text` also served as the scan buffer, so a string with escapes is already in place; a view
    // into the input still has to be copied.
    if (read.data() != text.data()) {
        text.assign(read);
    }
    return true;
}

// Takes one level of the budget. The caller then loops on `array_step` with `first` set to true,
// reading one value per `Step::Item`, until `Step::End` gives the level back.
bool TextReader::begin_array() {
    const int next = peek();
    if (next != '[') {
        return next == -1 ? fail_end_of_text("a value") : fail_at_next("expected value");
    }
    ++m_at;
    return enter();
}

bool TextReader::begin_object() {
    const int next = peek();
    if (next != '{') {
        return next == -1 ? fail_end_of_text("a value") : fail_at_next("expected value");
    }
    ++m_at;
    return enter();
}

// For "[1,2]" the first call returns Item and clears `first`, the second consumes the comma and
// returns Item, and the third consumes the bracket and returns End. After Item the cursor is at
// the item, which the caller must read before stepping again.
TextReader::Step TextReader::container_step(bool& first, char closing, std::string_view inside,
                                            std::string_view separator_expected) {
    const int next = peek();
    if (next == closing) {
        ++m_at;
        // Gives back the level that `enter` took.
        ++m_budget;
        return Step::End;
    }
    if (first) {
        first = false;
        return Step::Item;
    }
    if (next != ',') {
        next == -1 ? fail_end_of_text(inside) : fail_at_next(std::string(separator_expected));
        return Step::Failed;
    }
    ++m_at;
    // Looks past the comma here, because on the next call a closing bracket would pass as a normal
    // end.
    if (peek() == closing) {
        fail_at_next(std::string(trailing_comma));
        return Step::Failed;
    }
    return Step::Item;
}

TextReader::Step TextReader::array_step(bool& first) {
    const Step step = container_step(first, ']', "a list", "expected `,` or `]`");
    // `container_step` also answers Item when the text stops after "[" or a comma; the end is
    // reported here as a missing value. For objects, `read_member_name` reports it instead.
    if (step == Step::Item && peek() == -1) {
        fail_end_of_text("a value");
        return Step::Failed;
    }
    return step;
}

TextReader::Step TextReader::object_step_until_key(bool& first) {
    return container_step(first, '}', "an object", "expected `,` or `}`");
}

// Reads the key and the colon, leaving the cursor before the value. `key` may point into
// `m_key_buffer`, which a nested object's keys can overwrite, so copy it before reading the value
// if it is needed later.
TextReader::Step TextReader::object_step(bool& first, std::string_view& key) {
    const Step step = object_step_until_key(first);
    if (step != Step::Item) {
        return step;
    }
    return read_member_key(m_key_buffer, key) ? Step::Item : Step::Failed;
}

// Stops before the colon, so the caller can still choose between `read_colon` and
// `fail_repeated_key`.
TextReader::Step TextReader::object_key_step(bool& first, std::string_view& key) {
    const Step step = object_step_until_key(first);
    if (step != Step::Item) {
        return step;
    }
    return read_member_name(m_key_buffer, key) ? Step::Item : Step::Failed;
}

bool TextReader::read_member_key(std::string& buffer, std::string_view& key, bool check_utf8) {
    return read_member_name(buffer, key, check_utf8) && read_colon();
}

bool TextReader::read_member_name(std::string& buffer, std::string_view& key, bool check_utf8) {
    const int next = peek();
    if (next != '"') {
        return next == -1 ? fail_end_of_text("an object") : fail_at_next("key must be a string");
    }
    if (!scan_string(buffer, key, check_utf8)) {
        return false;
    }
    // Skips blanks so that the recorded offset is where the colon should stand, not the closing
    // quote.
    peek();
    m_key_end_offset = offset();
    return true;
}

bool TextReader::read_colon() {
    const int next = peek();
    if (next != ':') {
        return next == -1 ? fail_end_of_text("an object") : fail_at_next("expected `:`");
    }
    ++m_at;
    return true;
}

// Must be called while the colon is still unread. For the second key in {"a":1,"a" :2} the error
// lands at offset 11, before the colon, or at 12, after it. In the latter case a missing colon is
// reported instead of the repetition.
bool TextReader::fail_repeated_key(std::string message) {
    if (m_options.repeated_key_before_colon) {
        return fail_at(m_key_end_offset, std::move(message));
    }
    return read_colon() && fail(std::move(message));
}

// `next` must be the result of a `peek` just made. `take` is called once on success and has to
// accept a string view, bool, nullptr, both integer types and a floating-point number. The view
// may point into `m_scratch`, so it must be copied if kept.
template <typename Take>
bool TextReader::read_scalar(int next, Take&& take) {
    switch (next) {
        case '"': {
            std::string_view text;
            if (!scan_string(m_scratch, text)) {
                return false;
            }
            take(text);
            return true;
        }
        case 't':
        case 'f': {
            bool flag = false;
            if (!read_boolean(flag)) {
                return false;
            }
            take(flag);
            return true;
        }
        case 'n':
            if (!read_null()) {
                return false;
            }
            take(nullptr);
            return true;
        case -1:
            return fail_end_of_text("a value");
        default:
            break;
    }
    // Brackets and braces end up here too, so callers that accept containers handle them first.
    if (next != '-' && !is_digit(static_cast<char>(next))) {
        return fail_at_next("expected value");
    }
    Number number;
    if (!read_number(number)) {
        return false;
    }
    switch (number.kind) {
        case Number::Kind::Unsigned:
            take(number.unsigned_value);
            break;
        case Number::Kind::Negative:
            take(number.negative_value);
            break;
        case Number::Kind::Float:
            take(number.float_value);
            break;
    }
    return true;
}

// Builds the value in place, recursing for members and elements; the budget taken by
// `begin_object` and `begin_array` bounds the depth. After a failure `value` may be partly filled.
bool TextReader::parse_value(nlohmann::json& value) {
    const int next = peek();
    switch (next) {
        case '{': {
            if (!begin_object()) {
                return false;
            }
            value = nlohmann::json::object();
            auto& members = *value.get_ptr<nlohmann::json::object_t*>();
            bool first = true;
            while (true) {
                std::string_view key;
                const Step step = object_step(first, key);
                if (step == Step::End) {
                    return true;
                }
                if (step == Step::Failed) {
                    return false;
                }
                auto [member, inserted] = members.try_emplace(std::string(key));
                // A repeated key is settled in this order: buffering refuses it and sets a flag,
                // then a configured refusal message applies, and otherwise the last value wins, so
                // {"a":1,"a":2} gives 2.
                if (!inserted) {
                    if (m_buffering) {
                        m_failed_on_duplicate_key = true;
                        return fail(duplicate_field(member->first));
                    }
                    if (m_options.duplicate_key_refusal) {
                        return fail(std::string(*m_options.duplicate_key_refusal));
                    }
                    if (m_options.repeated_keys != nullptr) {
                        // The path holds object keys without array positions:
                        // {"a":[{"b":1,"b":2}]} records "b" inside ["a"].
                        m_options.repeated_keys->push_back(RepeatedKey{m_enclosing_keys, member->first});
                    }
                    member->second = nullptr;
                }
                if (m_options.repeated_keys != nullptr) {
                    m_enclosing_keys.push_back(member->first);
                }
                const bool good = parse_value(member->second);
                // Popped before the result is checked, so the path stays balanced on failure as
                // well.
                if (m_options.repeated_keys != nullptr) {
                    m_enclosing_keys.pop_back();
                }
                if (!good) {
                    return false;
                }
            }
        }
        case '[': {
            if (!begin_array()) {
                return false;
            }
            value = nlohmann::json::array();
            auto& elements = *value.get_ptr<nlohmann::json::array_t*>();
            bool first = true;
            while (true) {
                const Step step = array_step(first);
                if (step == Step::End) {
                    return true;
                }
                if (step == Step::Failed) {
                    return false;
                }
                // The new element is filled through its reference, which stays valid because the
                // nested call adds nothing to this array.
                if (!parse_value(elements.emplace_back())) {
                    return false;
                }
            }
        }
        default:
            break;
    }
    return read_scalar(next, [&value](auto scalar) {
        if constexpr (std::is_same_v<decltype(scalar), std::string_view>) {
            value = std::string(scalar);
        } else {
            value = scalar;
        }
    });
}

// While the flag is set, a repeated key fails whatever the options say. The former state is put
// back afterwards, on failure too, so nested calls do not switch it off early.
bool TextReader::buffer_value(nlohmann::json& value) {
    const bool was_buffering = m_buffering;
    m_buffering = true;
    const bool good = parse_value(value);
    m_buffering = was_buffering;
    return good;
}

// Checks the syntax of the value but sets no limit on its depth.
bool TextReader::skip_value() {
    return skip_value_budgeted(false);
}

bool TextReader::skip_value_within_budget() {
    return skip_value_budgeted(true);
}

bool TextReader::skip_value_budgeted(bool budgeted) {
    // Open containers, innermost last; kept on the heap so that any depth is only linear work.
    std::string open;
    const bool check_utf8 = !m_options.skipped_strings_unchecked;
    while (true) {
        // A value is expected here.
        int next = peek();
        // An empty array or object is a level too; `m_budget` levels remain around the value.
        if (budgeted && (next == '[' || next == '{') &&
            open.size() + 1 >= static_cast<std::size_t>(m_budget)) {
            // Steps over the bracket so the error has the same position as one from `enter`. The
            // limit matches too: with a budget of 3, the third nested container is refused.
            ++m_at;
            return fail(std::string(recursion_limit_exceeded));
        }
        switch (next) {
            case '[':
                ++m_at;
                // An empty array is a finished value and is not pushed. Otherwise the outer loop
                // goes round to read the first element.
                if (peek() != ']') {
                    open.push_back('[');
                    continue;
                }
                ++m_at;
                break;
            case '{': {
                ++m_at;
                next = peek();
                if (next == '}') {
                    ++m_at;
                    break;
                }
                std::string_view ignored;
                // The first key and its colon are read here, so that the outer loop finds a value
                // next, just as it does in an array.
                if (!read_member_key(m_scratch, ignored, check_utf8)) {
                    return false;
                }
                open.push_back('{');
                continue;
            }
            case '"': {
                std::string_view ignored;
                if (!scan_string(m_scratch, ignored, check_utf8)) {
                    return false;
                }
                break;
            }
            case 't':
            case 'f': {
                bool ignored = false;
                if (!read_boolean(ignored)) {
                    return false;
                }
                break;
            }
            case 'n':
                if (!read_null()) {
                    return false;
                }
                break;
            case -1:
                return fail_end_of_text("a value");
            default:
                if (next != '-' && !is_digit(static_cast<char>(next))) {
                    return fail_at_next("expected value");
                }
                if (!skip_number()) {
                    return false;
                }
                break;
        }
        // A value has ended: close what ends with it, or find where the next value starts.
        while (true) {
            // With no container left open, the value that just ended is the one to skip.
            if (open.empty()) {
                return true;
            }
            next = peek();
            const char container = open.back();
            const char closing = container == '[' ? ']' : '}';
            if (next == closing) {
                ++m_at;
                open.pop_back();
                // A closed container is itself a finished value, so its parent is examined next:
                // in [[1],2] the inner bracket leads on to the comma of the outer array.
                continue;
            }
            if (next != ',') {
                if (next == -1) {
                    return fail_end_of_text(container == '[' ? "a list" : "an object");
                }
                return fail_at_next(container == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            }
            ++m_at;
            next = peek();
            if (next == closing) {
                return fail_at_next(std::string(trailing_comma));
            }
            if (container == '{') {
                std::string_view ignored;
                if (!read_member_key(m_scratch, ignored, check_utf8)) {
                    return false;
                }
            }
            // Leaves the inner loop with the cursor before the next value, after a comma or a
            // member's colon.
            break;
        }
    }
}

// Reads the value just to describe it, and returns false in all cases. A malformed scalar keeps
// its own syntax error, since the type message is set after a successful read.
bool TextReader::refuse_unexpected(std::string_view expected) {
    const int next = peek();
    // An array or an object is placed just before its opening bracket or brace.
    if (next == '[') {
        return fail_at(offset(), invalid_type("sequence", expected));
    }
    if (next == '{') {
        return fail_at(offset(), invalid_type("map", expected));
    }
    std::string found;
    // A scalar is consumed first, so its error lands behind it: `null` at the start of a text
    // gives column 4, where "[" gives column 0.
    const bool read = read_scalar(next, [&found](auto scalar) {
        using Scalar = decltype(scalar);
        if constexpr (std::is_same_v<Scalar, std::string_view>) {
            found = describe_string(scalar);
        } else if constexpr (std::is_same_v<Scalar, bool>) {
            found = scalar ? "boolean `true`" : "boolean `false`";
        } else if constexpr (std::is_same_v<Scalar, std::nullptr_t>) {
            found = "null";
        } else if constexpr (std::is_same_v<Scalar, std::uint64_t>) {
            found = describe_unsigned(scalar);
        } else if constexpr (std::is_same_v<Scalar, std::int64_t>) {
            found = describe_signed(scalar);
        } else {
            found = describe_float(scalar);
        }
    });
    return read && fail(invalid_type(found, expected));
}

// Call after the last expected element, with the same `first`, which is still true if none was
// read. One more item is an error at its first byte: for "[1,2,3]" read as a pair, column 6.
bool TextReader::end_fixed_array(bool& first) {
    switch (array_step(first)) {
        case Step::End:
            return true;
        case Step::Failed:
            return false;
        case Step::Item:
            break;
    }
    return fail_at_next(std::string(trailing_characters));
}

// Call after the outermost value: trailing whitespace is accepted, and anything else is an error.
bool TextReader::finish() {
    if (peek() != -1) {
        return fail_at_next(std::string(trailing_characters));
    }
    return true;
}

}  // namespace zuvo::json
