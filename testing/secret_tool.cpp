#include "testing/secret_tool.hpp"

#include <cstdio>
#include <cstdlib>

namespace zuvo::testing {
namespace {

std::string attributes_of(const std::string& service, const std::string& user) {
    return "service '" + service + "' user '" + user + "'";
}

std::string output_of(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    ::pclose(pipe);
    return output;
}

}  // namespace

std::string secret_tool_lookup(const std::string& service, const std::string& user) {
    return output_of("secret-tool lookup " + attributes_of(service, user));
}

bool secret_tool_store(const std::string& service, const std::string& user, const std::string& printf_text,
                       const std::string& extra_attributes) {
    const std::string command = "printf '" + printf_text + "' | secret-tool store --label=seeded " +
                                attributes_of(service, user) + " " + extra_attributes;
    return std::system(command.c_str()) == 0;
}

}  // namespace zuvo::testing
