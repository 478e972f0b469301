/*
 * Builds shell command lines for secret-tool and runs them through the child process helpers.
 */
#include "testing/secret_tool.hpp"

#include "testing/child_process.hpp"

namespace zuvo::testing {
namespace {

std::string attributes_of(const std::string& service, const std::string& user) {
    // The single quotes keep spaces together, so the values themselves must not contain a single
    // quote.
    return "service '" + service + "' user '" + user + "'";
}

}  // namespace

std::string secret_tool_lookup(const std::string& service, const std::string& user) {
    return command_output("secret-tool lookup " + attributes_of(service, user));
}

bool secret_tool_store(const std::string& service, const std::string& user, const std::string& printf_text,
                       const std::string& extra_attributes) {
    // The secret reaches secret-tool on standard input. A literal percent sign must be doubled,
    // because printf reads the text as its format.
    const std::string command = "printf '" + printf_text + "' | secret-tool store --label=seeded " +
                                attributes_of(service, user) + " " + extra_attributes;
    return command_status(command) == 0;
}

}  // namespace zuvo::testing
