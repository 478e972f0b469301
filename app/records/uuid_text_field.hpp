#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/json/codec.hpp"
#include "core/text/uuid_text.hpp"

namespace zuvo::app::records {

// A UUID kept as the text it was given in, in any of the written forms that
// text::is_uuid_text accepts.
struct UuidText {
    std::string text;

    friend bool operator==(const UuidText&, const UuidText&) = default;
};

}  // namespace zuvo::app::records

namespace zuvo::json {

// A string that is not a UUID fails "UUID parsing failed: " and the reason.
template <>
struct Codec<app::records::UuidText> {
    static constexpr std::string_view expected = "a formatted UUID string";

    static bool take(std::string text, app::records::UuidText& out, std::string& failure) {
        if (auto fault = text::uuid_text_fault(text)) {
            failure = "UUID parsing failed: " + *fault;
            return false;
        }
        out.text = std::move(text);
        return true;
    }
    static bool read(ValueReader& reader, const nlohmann::json& value, app::records::UuidText& out) {
        const auto* text = value.get_ptr<const std::string*>();
        if (text == nullptr) {
            return reader.refuse_type(value, expected);
        }
        std::string failure;
        return take(*text, out, failure) || reader.fail(std::move(failure));
    }
    static bool read(TextReader& reader, app::records::UuidText& out) {
        if (reader.peek() != '"') {
            return reader.refuse_unexpected(expected);
        }
        std::string text;
        if (!reader.read_string(text)) {
            return false;
        }
        std::string failure;
        return take(std::move(text), out, failure) || reader.fail(std::move(failure));
    }
    static void write(Writer& writer, const app::records::UuidText& value) {
        writer.write_string(value.text);
    }
};

}  // namespace zuvo::json
