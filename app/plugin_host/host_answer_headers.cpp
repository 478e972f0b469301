/*
 * Folds header lines into a map in one pass: a line is filtered first, counted second and stored
 * last, so skipped lines use up no allowance and crossing a limit yields the error, not a partial
 * map.
 */
#include "app/plugin_host/host_answer_headers.hpp"

#include "core/media/media_response_type.hpp"
#include "core/text/ascii_case.hpp"

namespace zuvo::app::plugin_host {
std::expected<std::map<std::string, std::string>, std::string> retain_answer_headers(
    const std::vector<platform::net::HttpHeader>& lines) {
    std::map<std::string, std::string> retained;
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (const platform::net::HttpHeader& line : lines) {
        std::string name = text::lowercase_ascii(line.name);
        if (name == "set-cookie" || !zuvo::media::is_visible_header_text(line.value)) {
            continue;
        }
        ++count;
        // "ETag" with a three-byte value adds 7; separators are not counted, and a total of
        // exactly 16384 still passes.
        bytes += name.size() + line.value.size();
        if (count > host_answer_header_line_limit || bytes > host_answer_header_bytes_limit) {
            return std::unexpected(std::string(host_response_headers_too_large_text));
        }
        retained.insert_or_assign(std::move(name), line.value);
    }
    return retained;
}

}  // namespace zuvo::app::plugin_host
