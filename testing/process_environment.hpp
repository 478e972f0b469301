#pragma once

#include <map>
#include <optional>
#include <string>

namespace zuvo::testing {

// Sets a variable of this process's environment for the fixture's lifetime and puts back what
// was there before.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::string& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// The numeric id of the user this process runs as, as text.
std::string current_user_id_text();

// This process's environment as it is now, name to value.
std::map<std::string, std::string> process_environment();

}  // namespace zuvo::testing
