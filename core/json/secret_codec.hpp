#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/json/codec.hpp"
#include "core/secret.hpp"

namespace zuvo::json {

// A secret text field (a key, a token) read from and written as a JSON string. The bytes live
// in a wiping buffer; the reader's own copy is wiped as soon as it is taken over.
template <>
struct Codec<SecretBytes> {
    static bool read(ValueReader& reader, const nlohmann::json& value, SecretBytes& out) {
        if (const auto* text = value.get_ptr<const std::string*>()) {
            out = SecretBytes(std::string_view(*text));
            return true;
        }
        return reader.refuse_type(value, "a string");
    }
    static bool read(TextReader& reader, SecretBytes& out) {
        if (reader.peek() != '"') {
            return reader.refuse_unexpected("a string");
        }
        std::string text;
        const bool read = reader.read_string(text);
        out = SecretBytes(std::string_view(text));
        wipe_string(text);
        return read;
    }
    static void write(Writer& writer, const SecretBytes& value) { writer.write_string(value.view()); }
};

}  // namespace zuvo::json
