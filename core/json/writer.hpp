#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::json {

// How a writer lays out arrays and objects.
enum class Layout {
    // No white space at all.
    Compact,
    // Each member and element on a line of its own, indented by two spaces a level, "key": value,
    // and an empty array or object as [] or {}; no line feed after the last closing bracket.
    Pretty,
};

// Appends JSON to a text. Strings escape only the quotation mark, the reverse solidus and bytes
// below 0x20 (\b \t \n \f \r, else \u00xx); everything else stays raw UTF-8.
//
// Arrays and objects are written through open_*, next_item before each element or member, and
// close_*, so that one record description serves both layouts.
class Writer {
public:
    explicit Writer(std::string& out, Layout layout = Layout::Compact)
        : m_out(out), m_pretty(layout == Layout::Pretty) {}

    void write_null() { m_out.append("null"); }
    void write_boolean(bool value) { m_out.append(value ? "true" : "false"); }
    void write_unsigned(std::uint64_t value);
    void write_signed(std::int64_t value);
    // A value that is not finite is written as null.
    void write_double(double value);
    void write_float(float value);
    void write_string(std::string_view text);
    // Writes the text as write_string does if it is UTF-8, else writes nothing and answers false;
    // plain ASCII is checked and copied in one pass.
    bool write_utf8_string(std::string_view text);
    // A JSON value: object members in ascending byte order of the key.
    void write_value(const nlohmann::json& value);
    void write_raw(std::string_view text) { m_out.append(text); }
    void write_raw(char character) { m_out.push_back(character); }

    void open_array() { open('['); }
    void open_object() { open('{'); }
    // Before each element of an array or member of an object: a comma unless it is the first,
    // then, in the pretty layout, a line break and the indentation of its depth.
    void next_item(bool first);
    // An object member's key and the colon after it.
    void write_key(std::string_view key);
    void close_array(bool empty) { close(']', empty); }
    void close_object(bool empty) { close('}', empty); }

private:
    void open(char bracket);
    void close(char bracket, bool empty);
    void break_line();

    std::string& m_out;
    bool m_pretty;
    std::size_t m_depth = 0;
};

// Whether every byte is ASCII and none needs escaping, so a string's text is its quotes around it.
bool is_verbatim_ascii(std::string_view text);

// How many bytes write_value gives of the value in the compact layout, counted without writing.
std::size_t compact_size(const nlohmann::json& value);

// A JSON value as text, members of objects in ascending byte order of the key.
std::string dump(const nlohmann::json& value, Layout layout = Layout::Compact);

}  // namespace zuvo::json
