/*
 * Trims a proposed agent name and returns it if it fits on one line.
 */
#include "agent-controller/app_agent/agent_name.hpp"

#include "core/text/control_characters.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::agent_controller::app_agent {
namespace {

constexpr std::size_t agent_name_limit = 256;

}  // namespace

std::expected<std::string, std::string> check_agent_name(std::string_view name) {
    const std::string_view trimmed = text::trim_unicode_white_space(name);
    // Tested after trimming, so a line break at the end is dropped while one inside the name is
    // refused.
    if (trimmed.empty() || trimmed.size() > agent_name_limit || text::has_control_character(trimmed)) {
        return std::unexpected(std::string(agent_name_text));
    }
    return std::string(trimmed);
}

}  // namespace zuvo::agent_controller::app_agent
