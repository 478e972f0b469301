/*
 * Reads one value, then requires finish to succeed, so text left after the value fails the whole
 * parse.
 */
#include "core/json/parse.hpp"

namespace zuvo::json {

std::expected<nlohmann::json, std::string> parse(std::string_view text, ParseOptions options) {
    TextReader reader(text, options);
    nlohmann::json value;
    if (!reader.parse_value(value) || !reader.finish()) {
        return std::unexpected(reader.error_text());
    }
    return value;
}

}  // namespace zuvo::json
