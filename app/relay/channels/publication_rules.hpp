#pragma once

#include "core/crypto/event.hpp"

namespace zuvo::app::relay::channels {

inline constexpr std::uint16_t agent_catalog_kind = 30175;
inline constexpr std::uint16_t team_catalog_kind = 30178;

// A catalog entry of an agent (kind 30175) or a team (kind 30178): one "d" naming it, at most
// one "shared" of "true" and one "client-id", and JSON object content that names the entry and
// carries no "env_vars".
bool is_catalog_entry(const crypto::EventTemplate& event);

// A canvas save (kind 40100): its one channel, an optional expected revision and client id, and
// at most 24,576 bytes of content.
bool is_canvas_save(const crypto::EventTemplate& event);

}  // namespace zuvo::app::relay::channels
