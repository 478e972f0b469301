#include "core/json/writer.hpp"
#include "core/text/hex.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/json/number_text.hpp"

namespace zuvo::json {

namespace {

constexpr std::array<bool, 256> needs_escape = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[static_cast<std::size_t>(byte)] = byte < 0x20 || byte == '"' || byte == '\\';
    }
    return table;
}();

// Whether one of the eight bytes at `at` is below 0x20, a quotation mark or a reverse solidus,
// by the usual tests for a byte below a bound and for a zero byte, exact as yes-or-no answers.
bool word_needs_escape(const char* at) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    const auto has_zero = [](std::uint64_t value) { return (value - ones) & ~value & highs; };
    const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    return (below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\'))) != 0;
}

}  // namespace

void Writer::write_unsigned(std::uint64_t value) {
    char buffer[24];
    m_out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void Writer::write_signed(std::int64_t value) {
    char buffer[24];
    m_out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void Writer::write_double(double value) {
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
    --m_depth;
    if (!empty) {
        break_line();
    }
    m_out.push_back(bracket);
}

void Writer::next_item(bool first) {
    if (!first) {
        m_out.push_back(',');
    }
    break_line();
}

void Writer::break_line() {
    if (m_pretty) {
        m_out.push_back('\n');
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

void Writer::write_string(std::string_view text) {
    m_out.push_back('"');
    const char* run = text.data();
    const char* end = run + text.size();
    for (const char* at = run; at < end; ++at) {
        // Eight bytes at a time through the long texts that need no escape (sealed payloads).
        while (end - at >= 8 && !word_needs_escape(at)) {
            at += 8;
        }
        if (at == end) {
            break;
        }
        const auto byte = static_cast<unsigned char>(*at);
        if (!needs_escape[byte]) {
            continue;
        }
        m_out.append(run, at);
        run = at + 1;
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

void Writer::write_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            write_null();
            return;
        case nlohmann::json::value_t::boolean:
            write_boolean(value.get<bool>());
            return;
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
    out.reserve(128);
    Writer(out, layout).write_value(value);
    return out;
}

}  // namespace zuvo::json
