#pragma once

#include "core/crypto/event.hpp"

namespace zuvo::app::relay::channels {

// The tags of a channel creation (kind 9007, empty content): ["h", group id], ["name", N],
// ["visibility", "open" or "private"], ["channel_type", "stream" or "system"], then optionally
// ["about", A] and ["ttl", T], 0 to 8 distinct topic slugs, 0 to 32 distinct member keys and
// optionally a final ["client-id", lowercase UUID]. Its `created_at` is not examined.
bool check_channel_metadata_tags(const crypto::EventTemplate& event);

}  // namespace zuvo::app::relay::channels
