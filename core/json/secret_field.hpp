#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/json/codec.hpp"
#include "core/secret.hpp"

namespace zuvo::json {

// A token or key held in a record as a JSON string: kept in a wiped buffer, and the text it
// was read through is wiped too.
template <>
struct Codec<SecretBytes> {
    static bool read(ValueReader& reader, const nlohmann::json& value, SecretBytes& out) {
        const auto* text = value.get_ptr<const std::string*>();
        if (text == nullptr) {
            return reader.refuse_type(value, "a string");
        }
        out = SecretBytes(std::string_view(*text));
        return true;
    }
    static bool read(TextReader& reader, SecretBytes& out) {
        if (reader.peek() != '"') {
            return reader.refuse_unexpected("a string");
        }
        std::string text;
        const bool read = reader.read_string(text);
        if (read) {
            out = SecretBytes(std::string_view(text));
        }
        wipe_string(text);
        return read;
    }
    static void write(Writer& writer, const SecretBytes& value) { writer.write_string(value.view()); }
};

}  // namespace zuvo::json
