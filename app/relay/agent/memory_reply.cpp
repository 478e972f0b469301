/*
 * Turns relay text into JSON values. For a reply, the reader first walks the whole array and only
 * marks where each element starts and ends; the slices are parsed after the array has proved
 * complete. A memory body takes no such split and goes straight to the strict reader.
 */
#include "app/relay/agent/memory_reply.hpp"

#include "app/relay/client/relay_agent_request.hpp"
#include "core/json/parse.hpp"
#include "core/json/strict_memory.hpp"
#include "core/json/text_reader.hpp"

namespace zuvo::app::relay::agent {
namespace {

std::unexpected<std::string> read_failed() {
    return std::unexpected(std::string(memory_read_failed_error));
}

}  // namespace

std::expected<std::vector<MemoryElement>, std::string> parse_memory_read_reply(std::string_view body) {
    json::TextReader reader(body);
    if (reader.peek() != '[' || !reader.begin_array()) {
        return read_failed();
    }
    std::vector<std::string_view> slices;
    bool first = true;
    while (true) {
        const json::TextReader::Step step = reader.array_step(first);
        if (step == json::TextReader::Step::Failed) {
            return read_failed();
        }
        if (step == json::TextReader::Step::End) {
            break;
        }
        // Tested only once another element has been announced: the sixteenth is still taken, a
        // seventeenth fails the whole reply.
        if (slices.size() == memory_page_size) {
            return read_failed();
        }
        const std::size_t start = reader.offset();
        if (!reader.skip_value()) {
            return read_failed();
        }
        slices.push_back(body.substr(start, reader.offset() - start));
    }
    // Anything but whitespace after the closing bracket, as in "[1] x", fails the reply.
    if (!reader.finish()) {
        return read_failed();
    }
    std::vector<MemoryElement> elements;
    elements.reserve(slices.size());
    for (const std::string_view slice : slices) {
        auto value = json::parse(slice);
        // A slice that fails to parse, such as 1e400, leaves an empty element, so later elements
        // keep their positions.
        elements.push_back(value ? MemoryElement(std::move(*value)) : std::nullopt);
    }
    return elements;
}

std::expected<nlohmann::json, std::string> parse_memory_body(std::string_view plaintext) {
    auto value = json::read_strict_memory_json(plaintext);
    if (!value) {
        return std::unexpected(std::string(invalid_memory_body_error));
    }
    return std::move(*value);
}

}  // namespace zuvo::app::relay::agent
