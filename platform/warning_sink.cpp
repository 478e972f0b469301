#include "platform/warning_sink.hpp"

#include <iostream>
#include <string>

namespace zuvo::platform {

void warn(std::string_view fixed_text, std::string_view cause) {
    // One write per line, so warnings from two threads never interleave within a line.
    std::string line;
    line.reserve(fixed_text.size() + cause.size() + 1);
    line.append(fixed_text).append(cause).push_back('\n');
    std::cerr << line << std::flush;
}

}  // namespace zuvo::platform
