#pragma once

#include <filesystem>
#include <string>

#include "core/json/codec.hpp"

// A file-system path, held in its native form: read from a JSON string, written as its native
// bytes. Linux paths are bytes, so a path may hold what no JSON text can; writers that must refuse
// such a path check it before they write.
namespace zuvo::json {

template <>
struct Codec<std::filesystem::path> {
    static bool read(ValueReader& reader, const nlohmann::json& value, std::filesystem::path& out) {
        if (const auto* text = value.get_ptr<const std::string*>()) {
            out = std::filesystem::path(*text);
            return true;
        }
        return reader.refuse_type(value, "path string");
    }
    static bool read(TextReader& reader, std::filesystem::path& out) {
        if (reader.peek() != '"') {
            return reader.refuse_unexpected("path string");
        }
        std::string text;
        if (!reader.read_string(text)) {
            return false;
        }
        out = std::filesystem::path(std::move(text));
        return true;
    }
    static void write(Writer& writer, const std::filesystem::path& value) {
        writer.write_string(value.native());
    }
};

}  // namespace zuvo::json
