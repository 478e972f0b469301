#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "agent-controller/secret/agent_key.hpp"
#include "agent-controller/secret/agent_sources.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/text/hex.hpp"

namespace zuvo::agent_controller::testing {

// A wall clock that shows whatever time the test sets.
class SetWallClock final : public secret::WallClock {
public:
    static std::chrono::system_clock::time_point at_seconds(std::int64_t seconds, std::int64_t milliseconds) {
        return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) +
                                                     std::chrono::milliseconds(milliseconds));
    }
    static std::chrono::system_clock::time_point at_seconds(std::int64_t seconds) {
        return at_seconds(seconds, 0);
    }

    explicit SetWallClock(std::chrono::system_clock::time_point time) : m_time(time) {}
    [[nodiscard]] std::chrono::system_clock::time_point now() const override { return m_time; }
    void set(std::chrono::system_clock::time_point time) { m_time = time; }

private:
    std::chrono::system_clock::time_point m_time;
};

// A clock that moves on by a second each time it is read, as a slow machine's clock would between
// two readings.
class TickingWallClock final : public secret::WallClock {
public:
    explicit TickingWallClock(std::int64_t seconds) : m_seconds(seconds) {}
    [[nodiscard]] std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point(std::chrono::seconds(m_seconds++));
    }

private:
    mutable std::int64_t m_seconds;
};

// The agent key of a fixed secret: 31 zero bytes and then `last`.
inline secret::AgentKey agent_key_of(std::uint8_t last) {
    SecretBytes secret(32);
    secret.data()[31] = last;
    auto key_pair = crypto::schnorr_key_pair(secret.bytes()).value();
    return {crypto::public_key_hex(secret.bytes()).value(), std::move(secret), std::move(key_pair)};
}

inline std::string secret_hex_of(const secret::AgentKey& key) {
    return text::hex_encode(key.secret.bytes());
}

}  // namespace zuvo::agent_controller::testing
