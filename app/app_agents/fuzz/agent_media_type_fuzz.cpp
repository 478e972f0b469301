#include <cstdlib>
#include <string_view>

#include "app/app_agents/agent_media_type.hpp"

// Any text read as an upload type or as an answer's Content-Type is handled without a crash; an
// accepted type is its own normal form with one "/" and no upper case, and a file is named only
// with a short extension of letters and digits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zuvo::app::app_agents;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto normalized = normalize_agent_mime_type(input)) {
        if (normalize_agent_mime_type(*normalized) != normalized ||
            normalized->find('/') == std::string::npos || normalized->find('/') != normalized->rfind('/') ||
            normalized->find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ; \t") != std::string::npos) {
            std::abort();
        }
    }
    const std::string type = agent_media_answer_type(input);
    if (!normalize_agent_mime_type(type)) {
        std::abort();
    }
    const std::string segment(64, 'f');
    const std::string name = agent_media_file_name(segment, type);
    if (!name.starts_with(segment) || (name.size() != segment.size() &&
                                       (name.size() > segment.size() + 9 || name[segment.size()] != '.'))) {
        std::abort();
    }
    return 0;
}
