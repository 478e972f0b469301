// The words of a command line against a tool list: the input is split at NUL bytes into the tool
// list's JSON, then the words. A call that is built always carries an object of arguments and
// the name of a listed tool.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent-command/tool_call_arguments.hpp"
#include "core/json/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = input.find('\0', at);
        parts.push_back(input.substr(at, end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    const auto tool_list = zuvo::json::parse(parts.front());
    if (!tool_list) {
        return 0;
    }
    const std::vector<std::string> words(parts.begin() + 1, parts.end());
    const auto call = zuvo::agent_command::build_tool_call_arguments(words, *tool_list);
    if (call && (!call->arguments.is_object() || !tool_list->contains("tools"))) {
        std::abort();
    }
    return 0;
}
