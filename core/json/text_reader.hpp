#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zuvo::json {

// A number as the reader holds it: a non-negative integer up to 2^64-1, a negative integer down
// to -2^63, or a double (written with a fraction or an exponent, a -0, or outside both ranges).
struct Number {
    enum class Kind { Unsigned, Negative, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double float_value = 0;
};

// A key that an object of the text gives twice: the keys of the objects around it, outermost
// first, then the key itself.
struct RepeatedKey {
    std::vector<std::string> enclosing_keys;
    std::string key;
};

struct ParseOptions {
    // When set, an object that repeats a key is refused with this text; otherwise the last
    // occurrence is kept.
    std::optional<std::string_view> duplicate_key_refusal;
    // When set (and no refusal is), `parse_value` notes every repeated key here and keeps the last
    // value, so that a reader of the value can still refuse what the text repeated.
    std::vector<RepeatedKey>* repeated_keys = nullptr;
    // Bytes that nobody has checked: every string that is kept (keys and values read into a record
    // or a value) must still be UTF-8, but a value passed over by `skip_value` is checked for JSON
    // syntax only, so bytes of other encodings inside it are accepted.
    bool skipped_strings_unchecked = false;
    // For a text that arrived as bytes (an answer's body) rather than as text: a string holding
    // bytes that are not UTF-8 fails with "invalid unicode code point" just past its closing quote.
    bool bytes_received = false;
    // Where a record's repeated key is reported: by default just past its colon; when set, just
    // past the key and the white space after it, before the colon.
    bool repeated_key_before_colon = false;
};

// The strict pull reader under `parse` and the record readers. It walks UTF-8 JSON text once,
// refuses what RFC 8259 refuses (and a byte-order mark, lone surrogates and invalid UTF-8, the
// latter outside skipped values only when the options say so),
// limits the nesting of kept arrays and objects to 127, and remembers where it stopped so that
// `error_text` can say " at line L column C". Every reading member returns false on failure and
// leaves the text of the failure behind; nothing is read after a failure.
class TextReader {
public:
    enum class Step { Item, End, Failed };

    explicit TextReader(std::string_view text, ParseOptions options = {});

    // The next significant byte (whitespace skipped), or -1 at the end of the text.
    int peek();
    // How many bytes of the text have been consumed, so a caller can cut out the value it skipped.
    [[nodiscard]] std::size_t offset() const { return static_cast<std::size_t>(m_at - m_begin); }

    bool read_null();
    bool read_boolean(bool& value);
    bool read_number(Number& number);
    bool read_string(std::string& text);

    // Kept arrays and objects: `begin_*` consumes the opening bracket and spends one level of the
    // nesting budget, the steps walk the members (refusing a trailing comma), and the closing
    // step gives the level back.
    bool begin_array();
    Step array_step(bool& first);
    // Closes an array of a fixed length once its last element is read: another element fails with
    // "trailing characters".
    bool end_fixed_array(bool& first);
    bool begin_object();
    // The key stays valid until the next read.
    Step object_step(bool& first, std::string_view& key);
    // The same up to the key alone, for a record that checks the key before its colon: a
    // repeated key is refused whatever follows it. `read_colon` then reads the colon.
    Step object_key_step(bool& first, std::string_view& key);
    bool read_colon();

    // A whole value of any depth, checked and discarded; touches no nesting budget.
    bool skip_value();
    // The same within the nesting budget that kept values spend: a skipped member that would nest
    // deeper than 127 levels, counting the levels open around it, fails with "recursion limit
    // exceeded", for a format that bounds the depth of everything it carries.
    bool skip_value_within_budget();
    // A whole value as a JSON value, nested within the remaining budget.
    bool parse_value(nlohmann::json& value);
    // The same for a value that is read as a record afterwards (a tagged or untagged variant): a
    // key repeated in any of its objects fails with "duplicate field `k`", as it would in a record
    // read straight from the text.
    bool buffer_value(nlohmann::json& value);
    // Whether the last failure was such a repeated key.
    bool failed_on_duplicate_key() const { return m_failed_on_duplicate_key; }

    // Consumes the start of the next value and fails with "invalid type: {found}, expected ...".
    bool refuse_unexpected(std::string_view expected);

    // Fails with `message` at the last byte read.
    bool fail(std::string message);
    // Fails with `message` at the next byte (the one `peek` returned).
    bool fail_at_next(std::string message);
    // Fails with `message` for the key just read by `object_key_step`, at the place the options
    // choose (past the colon, which it reads first, or before it).
    bool fail_repeated_key(std::string message);

    // Only whitespace may be left.
    bool finish();

    // The failure text with " at line L column C".
    std::string error_text() const;

private:
    bool fail_at(std::size_t offset, std::string message);
    bool fail_end_of_text(std::string_view inside);
    // Fails with `message` just past the closing quote of the string being read.
    bool fail_past_string_end(std::string message);
    bool scan_string(std::string& buffer, std::string_view& text, bool check_utf8 = true);
    // The closing brace, or the comma before the next member.
    Step object_step_until_key(bool& first);
    // The `closing` bracket of an array or an object (`inside` names it), or the comma before its
    // next item; `separator_expected` is the failure text for anything else.
    Step container_step(bool& first, char closing, std::string_view inside,
                        std::string_view separator_expected);
    // A string, a boolean, null or a number, starting with `next`, handed to `take` as a
    // std::string_view, a bool, nullptr, std::uint64_t, std::int64_t or double.
    template <typename Take>
    bool read_scalar(int next, Take&& take);
    // A member's key and its colon.
    bool read_member_key(std::string& buffer, std::string_view& key, bool check_utf8 = true);
    bool read_member_name(std::string& buffer, std::string_view& key, bool check_utf8 = true);
    bool read_escape(std::string& buffer);
    bool read_hex_quad(std::uint32_t& value);
    bool skip_number();
    // One digit or more at the reading place, as a number's fraction and exponent need.
    bool skip_digits();
    bool read_literal(std::string_view word);
    bool enter();
    bool skip_value_budgeted(bool budgeted);

    const char* m_begin;
    const char* m_at;
    const char* m_end;
    ParseOptions m_options;
    int m_budget = 128;
    bool m_buffering = false;
    bool m_failed_on_duplicate_key = false;
    std::string m_key_buffer;
    // The keys of the objects `parse_value` is inside, kept only while repeated keys are noted.
    std::vector<std::string> m_enclosing_keys;
    std::string m_scratch;
    std::string m_error;
    std::size_t m_error_offset = 0;
    // Just past the last member key read and the white space after it.
    std::size_t m_key_end_offset = 0;
};

}  // namespace zuvo::json
