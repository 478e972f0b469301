/*
 * Copies variables out of the process environment, singly or all together.
 */
#include "platform/environment.hpp"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace zuvo::platform {

std::optional<std::string> environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

Environment current_environment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view pair = *entry;
        const auto equals = pair.find('=');
        // An entry without a name before '=' cannot be a variable and is left out.
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        // Splits at the first '=', so "A=b=c" gives "A" and "b=c".
        environment.emplace(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
    }
    return environment;
}

}  // namespace zuvo::platform
