#pragma once

#include <cstdint>
#include <functional>

#include "core/crypto/random_source.hpp"
#include "platform/clock.hpp"

namespace zuvo::pairing {

// Where a session takes its time and randomness from; all of them outlive the session. The
// operating system's source gives the ephemeral key, NIP-44 nonces and signature randomness; the
// generator gives the secret, the desktop code and the time-stamp offset. One operating-system
// source may serve as both.
struct PairingSources {
    const platform::Clock* monotonic_clock = nullptr;
    std::function<std::uint64_t()> unix_seconds;
    crypto::RandomSource* system_random = nullptr;
    crypto::RandomSource* generator = nullptr;
};

// The real clocks, with one random source for both roles.
PairingSources system_pairing_sources(const platform::Clock& monotonic_clock, crypto::RandomSource& random);

}  // namespace zuvo::pairing
