#pragma once

#include <functional>
#include <map>
#include <string>

namespace zuvo::json {

// The arguments of a call whose text repeated a key, each with the refusal its decoder gives
// ("duplicate field `k`"): the key is lost once the text is a value, so it travels beside it.
using RepeatedArguments = std::map<std::string, std::string, std::less<>>;

}  // namespace zuvo::json
