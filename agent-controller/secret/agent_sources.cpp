#include "agent-controller/secret/agent_sources.hpp"

#include "platform/system_random_source.hpp"

namespace zuvo::agent_controller::secret {

AgentSources system_agent_sources() {
    // Both hold no state, so one of each serves every thread.
    static const SystemWallClock clock;
    static platform::SystemRandomSource random;
    return {clock, random};
}

}  // namespace zuvo::agent_controller::secret
