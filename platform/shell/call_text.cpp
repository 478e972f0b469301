/*
 * Parses a call's message and sorts the repeated keys the parser reports by the argument they
 * belong to. Text that fails to parse returns its error before `repeated` is touched.
 */
#include "platform/shell/call_text.hpp"

#include <vector>

#include "core/json/messages.hpp"
#include "core/json/parse.hpp"

namespace zuvo::platform::shell {

std::expected<nlohmann::json, std::string> parse_call_text(std::string_view text,
                                                           json::RepeatedArguments& repeated) {
    std::vector<json::RepeatedKey> repeats;
    json::ParseOptions options;
    options.repeated_keys = &repeats;
    auto parsed = json::parse(text, options);
    if (!parsed) {
        return parsed;
    }
    for (const json::RepeatedKey& repeat : repeats) {
        const std::vector<std::string>& around = repeat.enclosing_keys;
        if (around.empty() || around.front() != "payload") {
            continue;
        }
        // The enclosing keys run from the outermost inwards. For {"payload":{"a":{"x":1,"x":2}}}
        // they are "payload" and "a", so the entry goes under "a" with a message about "x".
        const std::string& argument = around.size() == 1 ? repeat.key : around[1];
        // try_emplace leaves an existing entry alone, which keeps the first repeat met for an
        // argument.
        repeated.try_emplace(argument, json::duplicate_field(repeat.key));
    }
    return parsed;
}

}  // namespace zuvo::platform::shell
