#pragma once

#include <map>
#include <optional>
#include <string>

namespace zuvo::platform {

// The process environment as the core sees it. An empty value is still a value: callers that
// must tell "set but empty" from "not set" get that difference.
std::optional<std::string> environment_variable(const std::string& name);

using Environment = std::map<std::string, std::string>;

// A copy of the whole process environment, for building a child's explicit environment.
Environment current_environment();

}  // namespace zuvo::platform
