#pragma once

#include <chrono>

#include "core/crypto/random_source.hpp"

namespace zuvo::agent_controller::secret {

// The wall clock that stamps agent events, replaceable so tests can fix created_at and the
// milliseconds of the "ms" tag.
class WallClock {
public:
    virtual ~WallClock() = default;
    [[nodiscard]] virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    [[nodiscard]] std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
};

// Where the agent operations take the time and their random bytes from.
struct AgentSources {
    const WallClock& clock;
    crypto::RandomSource& random;
};

// The system's clock and the operating system's random source.
AgentSources system_agent_sources();

}  // namespace zuvo::agent_controller::secret
