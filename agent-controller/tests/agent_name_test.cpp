/*
 * Checks that an agent name is trimmed of Unicode space, then held to 1 to 256 bytes without
 * control characters.
 */
#include "agent-controller/app_agent/agent_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuvo::agent_controller::app_agent {
namespace agent_name_test {

TEST(AgentName, TrimsUnicodeSpaceAndRefusesMoreThanOneLine) {
    EXPECT_EQ(check_agent_name("\xE3\x80\x80 Scout\t"), "Scout");
    EXPECT_EQ(check_agent_name(std::string(256, 'n')), std::string(256, 'n'));
    const std::string refused = "Name the agent in one line";
    // The last literal is split because `\x9F` would otherwise take the `b` as another hex digit.
    for (const std::string& name : {std::string(), std::string(" \xC2\xA0 "), std::string(257, 'n'),
                                    std::string("a\nb"), std::string("a\x7f"),
                                    std::string("a\xC2\x9F"
                                                "b")}) {
        EXPECT_EQ(check_agent_name(name), std::unexpected(refused)) << name;
    }
}

}  // namespace agent_name_test
}  // namespace zuvo::agent_controller::app_agent
