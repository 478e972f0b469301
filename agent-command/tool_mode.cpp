/*
 * Turns the words of a command line into MCP requests on an already opened session and prints the
 * outcome. The tool list is fetched first on both paths: `tools` prints it, and other words are
 * checked against it before `tools/call` is sent. Request, argument and write failures go back as
 * error texts, while an error the tool itself reports still prints its text and turns the answer
 * into 1.
 */
#include "agent-command/tool_mode.hpp"

#include "agent-command/mcp_request.hpp"
#include "agent-command/standard_output.hpp"
#include "agent-command/tool_call_arguments.hpp"
#include "core/json/writer.hpp"

namespace zuvo::agent_command {

namespace {

// The lines the answer of a call prints: every `text` string of its `content`, in order.
std::string answer_lines(const nlohmann::json& result) {
    std::string lines;
    if (!result.is_object()) {
        return lines;
    }
    const auto content = result.find("content");
    if (content == result.end() || !content->is_array()) {
        return lines;
    }
    // Items without a string `text` are skipped, so a content of text "a", an image item and text
    // "b" gives "a\nb\n".
    for (const nlohmann::json& item : *content) {
        if (!item.is_object()) {
            continue;
        }
        const auto text = item.find("text");
        if (text != item.end() && text->is_string()) {
            lines.append(text->get_ref<const std::string&>()).push_back('\n');
        }
    }
    return lines;
}

// Only a boolean true counts: a missing `isError`, the string "true" or a result that is no object
// reads as success.
bool reports_error(const nlohmann::json& result) {
    if (!result.is_object()) {
        return false;
    }
    const auto is_error = result.find("isError");
    return is_error != result.end() && is_error->is_boolean() && is_error->get<bool>();
}

}  // namespace

std::expected<int, std::string> run_agent_tool_mode(AgentSession& session,
                                                    std::span<const std::string> words) {
    if (!session.headers.contains("mcp-session-id")) {
        return std::unexpected(std::string("Run zuvo inside an agent command"));
    }
    auto tool_list = agent_mcp_request(session, "tools/list", nlohmann::json::object(), false);
    if (!tool_list) {
        return std::unexpected(std::move(tool_list.error()));
    }
    if (words.size() == 1 && words.front() == "tools") {
        // `at` throws on a missing key, so presence is tested first and a list without `tools`
        // prints as null.
        const bool has_tools = tool_list->is_object() && tool_list->contains("tools");
        const std::string listing = has_tools ? json::dump(tool_list->at("tools")) : "null";
        if (auto written = write_standard_output(listing + "\n"); !written) {
            return std::unexpected(std::move(written.error()));
        }
        return 0;
    }
    auto call = build_tool_call_arguments(words, *tool_list);
    if (!call) {
        return std::unexpected(std::move(call.error()));
    }
    nlohmann::json params = nlohmann::json::object();
    params["name"] = std::move(call->name);
    params["arguments"] = std::move(call->arguments);
    auto result = agent_mcp_request(session, "tools/call", std::move(params), false);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    // Printed before the error flag is read, so the message of a failed tool still reaches the
    // caller.
    if (auto written = write_standard_output(answer_lines(*result)); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return reports_error(*result) ? 1 : 0;
}

}  // namespace zuvo::agent_command
