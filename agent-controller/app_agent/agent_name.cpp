#include "agent-controller/app_agent/agent_name.hpp"

#include "core/text/unicode_properties.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::agent_controller::app_agent {
namespace {

constexpr std::size_t agent_name_limit = 256;

bool has_control_character(std::string_view text) {
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end;) {
        const text::CodePoint point = text::next_code_point(at, end);
        if (point.value < 0x20 || (point.value >= 0x7F && point.value <= 0x9F)) {
            return true;
        }
        at += point.length;
    }
    return false;
}

}  // namespace

std::expected<std::string, std::string> check_agent_name(std::string_view name) {
    const std::string_view trimmed = text::trim_unicode_white_space(name);
    if (trimmed.empty() || trimmed.size() > agent_name_limit || has_control_character(trimmed)) {
        return std::unexpected(std::string(agent_name_text));
    }
    return std::string(trimmed);
}

}  // namespace zuvo::agent_controller::app_agent
