#pragma once

#include <expected>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace zuvo::agent_command {

struct ToolCall {
    std::string name;
    // Always an object.
    nlohmann::json arguments;
};

inline constexpr std::string_view tool_usage =
    "Usage: zuvo tools | zuvo <tool> --field value | zuvo call <tool> '<JSON object>'";

// The tool and its arguments from the words after the program name, checked against the tool
// list that `tools/list` answered: `call <tool> '<JSON object>'` passes the object on unchanged;
// `<tool> --field value ...` looks each field up in the tool's input schema, keeps the value of a
// "string" field as text and reads any other as JSON ("-" in a field name stands for "_"; the
// last pair of a name wins).
std::expected<ToolCall, std::string> build_tool_call_arguments(std::span<const std::string> words,
                                                               const nlohmann::json& tool_list);

}  // namespace zuvo::agent_command
