/*
 * Turns a JSON value into text, or measures that text without building it. A Writer appends to one
 * output string: write_value recurses through the value, open and close keep the nesting depth,
 * and next_item puts the comma and line break before an item. Strings pass through a scan that
 * copies plain runs whole and escapes the rest. compact_size mirrors write_value branch by branch
 * for the layout without line breaks, so a change to how either treats a kind of value, or to the
 * escapes, must be made in both.
 */
#include "core/json/writer.hpp"
#include "core/text/hex.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/json/number_text.hpp"
#include "core/json/string_scan.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::json {

namespace {

// Indexed by unsigned byte value. Bytes from 0x80 up are false, so multi-byte UTF-8 sequences are
// copied as they stand.
constexpr std::array<bool, 256> needs_escape = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[static_cast<std::size_t>(byte)] = byte < 0x20 || byte == '"' || byte == '\\';
    }
    return table;
}();

using detail::skip_plain_words;

// The bytes a string takes once written: its quotes, and each escaped byte's escape.
std::size_t written_string_size(std::string_view text) {
    std::size_t size = 2 + text.size();
    const char* end = text.data() + text.size();
    // skip_plain_words may stop at a byte that needs no escape, so each byte from there on is
    // still tested, one at a time until an escape is found.
    for (const char* at = skip_plain_words(text.data(), end); at < end;) {
        const auto byte = static_cast<unsigned char>(*at);
        if (needs_escape[byte]) {
            const bool short_escape = byte == '"' || byte == '\\' || byte == '\b' || byte == '\t' ||
                                      byte == '\n' || byte == '\f' || byte == '\r';
            size += short_escape ? 1 : 5;
            at = skip_plain_words(at + 1, end);
        } else {
            ++at;
        }
    }
    return size;
}

template <typename Number>
std::size_t written_integer_size(Number value) {
    // The longest 64-bit integer takes 20 characters, sign included, so to_chars cannot run out of
    // room and its error code is not read.
    char buffer[24];
    return static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
}

}  // namespace

// Returns the exact length write_value produces in the compact layout. It recurses once for each
// nesting level, and only floats are really written out to be measured.
std::size_t compact_size(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return 4;
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? 4 : 5;
        case nlohmann::json::value_t::number_unsigned:
            return written_integer_size(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer:
            return written_integer_size(value.get<std::int64_t>());
        case nlohmann::json::value_t::number_float: {
            // Going through write_double gives the same digits as the real output, and also the 4
            // characters of null for NaN and infinities.
            std::string text;
            Writer(text).write_double(value.get<double>());
            return text.size();
        }
        case nlohmann::json::value_t::string:
            return written_string_size(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: {
            const auto& elements = value.get_ref<const nlohmann::json::array_t&>();
            // Two brackets and one comma fewer than there are elements make 1 + n, but an empty
            // array still needs 2. For [1,20] that is 1 + 2 + 1 + 2 = 6.
            std::size_t size = elements.empty() ? 2 : 1 + elements.size();
            for (const auto& element : elements) {
                size += compact_size(element);
            }
            return size;
        }
        case nlohmann::json::value_t::object: {
            const auto& members = value.get_ref<const nlohmann::json::object_t&>();
            std::size_t size = members.empty() ? 2 : 1 + members.size();
            for (const auto& [key, member] : members) {
                // The 1 is the colon; commas and braces are counted above. {"a":true} gives 1 + 1
                // + 3 + 1 + 4 = 10.
                size += written_string_size(key) + 1 + compact_size(member);
            }
            return size;
        }
        case nlohmann::json::value_t::binary: {
            const auto& bytes = value.get_binary();
            std::size_t size = bytes.empty() ? 2 : 1 + bytes.size();
            for (const std::uint8_t byte : bytes) {
                size += written_integer_size(byte);
            }
            return size;
        }
    }
    // Reached only if the type is none of the listed kinds, since every case returns.
    return 0;
}

void Writer::write_unsigned(std::uint64_t value) {
    char buffer[24];
    m_out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void Writer::write_signed(std::int64_t value) {
    char buffer[24];
    m_out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void Writer::write_double(double value) {
    // JSON has no spelling for NaN or the infinities, so they become null.
    if (!std::isfinite(value)) {
        write_null();
        return;
    }
    append_double(m_out, value);
}

void Writer::write_float(float value) {
    if (!std::isfinite(value)) {
        write_null();
        return;
    }
    append_float(m_out, value);
}

void Writer::open(char bracket) {
    m_out.push_back(bracket);
    ++m_depth;
}

void Writer::close(char bracket, bool empty) {
    // The depth drops before the line break, so the closing bracket is indented like the line that
    // opened it. An empty container gets no break and stays together, as in [].
    --m_depth;
    if (!empty) {
        break_line();
    }
    m_out.push_back(bracket);
}

// Call this before each item, with first true only for the first one: the comma belongs to the
// previous item and must come before the line break.
void Writer::next_item(bool first) {
    if (!first) {
        m_out.push_back(',');
    }
    break_line();
}

void Writer::break_line() {
    if (m_pretty) {
        m_out.push_back('\n');
        // Two spaces for each open container, so an item at depth 3 starts after six.
        m_out.append(2 * m_depth, ' ');
    }
}

void Writer::write_key(std::string_view key) {
    write_string(key);
    if (m_pretty) {
        m_out.append(": ");
    } else {
        m_out.push_back(':');
    }
}

// Does not check that the text is UTF-8; write_utf8_string does so before calling it.
void Writer::write_string(std::string_view text) {
    m_out.push_back('"');
    // run marks the first byte not yet copied. For a"b the loop appends a, then the escaped quote,
    // and the append after the loop adds b.
    const char* run = text.data();
    const char* end = run + text.size();
    for (const char* at = skip_plain_words(run, end); at < end;) {
        // Plain char may be signed, and a negative value must not index the table.
        const auto byte = static_cast<unsigned char>(*at);
        if (!needs_escape[byte]) {
            ++at;
            continue;
        }
        m_out.append(run, at);
        run = at + 1;
        at = skip_plain_words(run, end);
        switch (byte) {
            case '"':
                m_out.append("\\\"");
                break;
            case '\\':
                m_out.append("\\\\");
                break;
            case '\b':
                m_out.append("\\b");
                break;
            case '\t':
                m_out.append("\\t");
                break;
            case '\n':
                m_out.append("\\n");
                break;
            case '\f':
                m_out.append("\\f");
                break;
            case '\r':
                m_out.append("\\r");
                break;
            default:
                m_out.append("\\u00");
                m_out.push_back(text::lower_hex_digits[byte >> 4]);
                m_out.push_back(text::lower_hex_digits[byte & 0x0F]);
        }
    }
    m_out.append(run, end);
    m_out.push_back('"');
}

namespace {

// The first byte of the text that is not ASCII or needs escaping, or its end.
const char* first_special_byte(std::string_view text) {
    const char* end = text.data() + text.size();
    // The scan must not pass over a non-ASCII byte, because write_utf8_string checks UTF-8 only
    // from the returned position on. The loop below then steps over plain bytes left at the
    // stopping point.
    const char* at = skip_plain_words<true>(text.data(), end);
    while (at < end && static_cast<unsigned char>(*at) < 0x80 &&
           !needs_escape[static_cast<unsigned char>(*at)]) {
        ++at;
    }
    return at;
}

}  // namespace

// True when the text can stand between quotes unchanged, which includes the empty text.
bool is_verbatim_ascii(std::string_view text) {
    return first_special_byte(text) == text.data() + text.size();
}

// Returns false on invalid UTF-8 before anything is appended, so the output is left as it was.
// Pure ASCII without escapes is copied in one piece and skips both the check and the second scan.
bool Writer::write_utf8_string(std::string_view text) {
    const char* end = text.data() + text.size();
    const char* at = first_special_byte(text);
    if (at == end) {
        m_out.push_back('"');
        m_out.append(text);
        m_out.push_back('"');
        return true;
    }
    // Everything before `at` is ASCII, so the check may start there.
    if (!text::is_valid_utf8(std::string_view(at, static_cast<std::size_t>(end - at)))) {
        return false;
    }
    write_string(text);
    return true;
}

void Writer::write_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            write_null();
            return;
        case nlohmann::json::value_t::boolean:
            write_boolean(value.get<bool>());
            return;
        // Unsigned and signed integers are kept apart because values above 2^63-1 do not fit
        // std::int64_t.
        case nlohmann::json::value_t::number_unsigned:
            write_unsigned(value.get<std::uint64_t>());
            return;
        case nlohmann::json::value_t::number_integer:
            write_signed(value.get<std::int64_t>());
            return;
        case nlohmann::json::value_t::number_float:
            write_double(value.get<double>());
            return;
        case nlohmann::json::value_t::string:
            write_string(value.get_ref<const std::string&>());
            return;
        case nlohmann::json::value_t::array: {
            const auto& elements = value.get_ref<const nlohmann::json::array_t&>();
            open_array();
            bool first = true;
            for (const auto& element : elements) {
                next_item(first);
                first = false;
                write_value(element);
            }
            // The closing call needs to know whether any item was written, or an empty array would
            // get a line break inside it.
            close_array(elements.empty());
            return;
        }
        case nlohmann::json::value_t::object: {
            const auto& members = value.get_ref<const nlohmann::json::object_t&>();
            open_object();
            bool first = true;
            for (const auto& [key, member] : members) {
                next_item(first);
                first = false;
                write_key(key);
                write_value(member);
            }
            close_object(members.empty());
            return;
        }
        // JSON has no binary type, so the bytes become an array of numbers: 1 and 255 are written
        // as [1,255] in the compact layout. The subtype is not written.
        case nlohmann::json::value_t::binary: {
            const auto& bytes = value.get_binary();
            open_array();
            bool first = true;
            for (const std::uint8_t byte : bytes) {
                next_item(first);
                first = false;
                write_unsigned(byte);
            }
            close_array(bytes.empty());
            return;
        }
    }
}

std::string dump(const nlohmann::json& value, Layout layout) {
    std::string out;
    // Spares small values repeated growth of the string; longer output still grows it as needed.
    out.reserve(128);
    Writer(out, layout).write_value(value);
    return out;
}

}  // namespace zuvo::json
