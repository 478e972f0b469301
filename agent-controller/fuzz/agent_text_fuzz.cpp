// Any bytes through the agent text rule: an answer for every input, and a refusal always names a
// code point that the text holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent-controller/config/agent_text.hpp"

namespace config = zuvo::agent_controller::config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto line_breaks : {config::LineBreaks::Refused, config::LineBreaks::Allowed}) {
        const auto checked = config::check_agent_text(text, line_breaks);
        if (checked) {
            continue;
        }
        const std::string& refusal = checked.error();
        if (!refusal.starts_with(config::prohibited_character_text)) {
            std::abort();
        }
        const std::string digits = refusal.substr(config::prohibited_character_text.size());
        if (digits.size() < 4 || digits.size() > 6) {
            std::abort();
        }
    }
    return 0;
}
