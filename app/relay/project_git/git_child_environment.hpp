#pragma once

#include "platform/environment.hpp"

namespace zuvo::app::relay::project_git {

// The environment for a git child that must read nothing but what its command line says: every
// variable whose name begins with "GIT_" (exact case) and the search path "PATH" in any ASCII
// letter case are left out; every other variable is passed on unchanged, in order.
platform::Environment env_without_git_variables(const platform::Environment& environment);

}  // namespace zuvo::app::relay::project_git
