/*
 * Turns the words of a tool command into a tool name and a JSON object of arguments.
 * build_tool_call_arguments tells two forms apart: `call NAME JSON` takes the object as given,
 * while `NAME --field value` pairs are turned into an object with the help of the tool's
 * inputSchema. In both forms the tool must be in the list, and the first problem found is returned
 * as the error text.
 */
#include "agent-command/tool_call_arguments.hpp"

#include <algorithm>

#include "core/json/parse.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::agent_command {

namespace {

constexpr std::string_view unknown_tool =
    "Unknown agent tool. This is the agent MCP helper; run zuvo tools to list commands";

// A member of an object, or nothing when the value is no object or lacks it.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// The result points into tool_list and is valid only as long as that is. Entries without a string
// name are passed over, and the first of two equal names wins.
const nlohmann::json* find_tool(const nlohmann::json& tool_list, std::string_view name) {
    const nlohmann::json* tools = member(tool_list, "tools");
    if (tools == nullptr || !tools->is_array()) {
        return nullptr;
    }
    for (const nlohmann::json& tool : *tools) {
        const nlohmann::json* tool_name = member(tool, "name");
        // The type is checked first because get_ref throws when the value is not a string.
        if (tool_name != nullptr && tool_name->is_string() &&
            tool_name->get_ref<const std::string&>() == name) {
            return &tool;
        }
    }
    return nullptr;
}

// Field names and types are not compared with the tool's schema in this form.
std::expected<nlohmann::json, std::string> call_form_arguments(std::span<const std::string> rest) {
    if (rest.size() != 1) {
        return std::unexpected(std::string("Expected one JSON object"));
    }
    auto value = json::parse(rest.front());
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!value->is_object()) {
        return std::unexpected(std::string("Tool arguments must be a JSON object"));
    }
    return std::move(*value);
}

std::expected<nlohmann::json, std::string> field_form_arguments(std::span<const std::string> rest,
                                                                const nlohmann::json& tool) {
    if (rest.size() % 2 != 0) {
        return std::unexpected(std::string("Expected --field value pairs"));
    }
    const nlohmann::json* schema = member(tool, "inputSchema");
    const nlohmann::json* properties = schema == nullptr ? nullptr : member(*schema, "properties");
    nlohmann::json arguments = nlohmann::json::object();
    for (std::size_t index = 0; index < rest.size(); index += 2) {
        const std::string& key = rest[index];
        const std::string& word = rest[index + 1];
        if (key.size() < 2 || !key.starts_with("--")) {
            return std::unexpected(std::string("Expected --field value"));
        }
        std::string field = key.substr(2);
        // The option --max-results names the property max_results.
        std::ranges::replace(field, '-', '_');
        const nlohmann::json* property = properties == nullptr ? nullptr : member(*properties, field);
        if (property == nullptr) {
            return std::unexpected(std::string("Unknown tool field"));
        }
        // Only the exact type "string" takes the word as it stands. With another type, a list of
        // types or none, the word is read as JSON: 5 becomes a number, and text needs its own
        // quotes.
        const nlohmann::json* type = member(*property, "type");
        if (type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "string") {
            // Sent as a JSON string, which only UTF-8 text can be; the endpoint would refuse it.
            if (!text::is_valid_utf8(word)) {
                return std::unexpected(std::string("Tool field values must be UTF-8 text"));
            }
            // A field given twice keeps its last value.
            arguments[field] = word;
            continue;
        }
        auto value = json::parse(word);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        arguments[field] = std::move(*value);
    }
    return arguments;
}

}  // namespace

std::expected<ToolCall, std::string> build_tool_call_arguments(std::span<const std::string> words,
                                                               const nlohmann::json& tool_list) {
    // The first word decides alone, so a tool that is itself named call can be reached only as
    // `call call JSON`.
    const bool call_form = !words.empty() && words.front() == "call";
    const std::size_t tool_index = call_form ? 1 : 0;
    if (words.size() <= tool_index) {
        return std::unexpected(std::string(tool_usage));
    }
    const std::string& name = words[tool_index];
    // Looked up before the arguments are read, so an unknown tool is reported even when they are
    // wrong too.
    const nlohmann::json* tool = find_tool(tool_list, name);
    if (tool == nullptr) {
        return std::unexpected(std::string(unknown_tool));
    }
    const std::span<const std::string> rest = words.subspan(tool_index + 1);
    auto arguments = call_form ? call_form_arguments(rest) : field_form_arguments(rest, *tool);
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    return ToolCall{name, std::move(*arguments)};
}

}  // namespace zuvo::agent_command
