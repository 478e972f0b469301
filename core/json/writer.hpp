#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::json {

// Appends compact JSON to a text. Strings escape only the quotation mark, the reverse solidus
// and bytes below 0x20 (\b \t \n \f \r, else \u00xx); everything else stays raw UTF-8.
class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}

    void write_null() { m_out.append("null"); }
    void write_boolean(bool value) { m_out.append(value ? "true" : "false"); }
    void write_unsigned(std::uint64_t value);
    void write_signed(std::int64_t value);
    // A value that is not finite is written as null.
    void write_double(double value);
    void write_float(float value);
    void write_string(std::string_view text);
    // A JSON value: object members in ascending byte order of the key.
    void write_value(const nlohmann::json& value);
    void write_raw(std::string_view text) { m_out.append(text); }
    void write_raw(char character) { m_out.push_back(character); }

private:
    std::string& m_out;
};

// A JSON value as compact text, members of objects in ascending byte order of the key.
std::string dump(const nlohmann::json& value);

}  // namespace zuvo::json
