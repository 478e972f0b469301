/*
 * Builds a session's sources from borrowed pointers, with `random` filling both random roles.
 */
#include "pairing/session/pairing_sources.hpp"

namespace zuvo::pairing {

PairingSources system_pairing_sources(const platform::Clock& monotonic_clock, crypto::RandomSource& random) {
    return {&monotonic_clock, [] { return platform::unix_now_seconds(); }, &random, &random};
}

}  // namespace zuvo::pairing
