/*
 * Reads this process's environment and user id, and overrides single variables for a scope.
 */
#include "testing/process_environment.hpp"

#include <unistd.h>

#include <cstdlib>

#include "platform/environment.hpp"

namespace zuvo::testing {

// The old value is read before setenv replaces it. An empty optional records that the variable was
// unset, which the destructor keeps apart from an empty value.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::string& value)
    : m_name(std::move(name)), m_previous(platform::environment_variable(m_name)) {
    ::setenv(m_name.c_str(), value.c_str(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (m_previous) {
        ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

std::map<std::string, std::string> process_environment() {
    return platform::current_environment();
}

std::string current_user_id_text() {
    return std::to_string(::getuid());
}

}  // namespace zuvo::testing
