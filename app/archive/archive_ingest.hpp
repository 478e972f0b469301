#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/archive/archive_store.hpp"
#include "core/crypto/agent_event.hpp"

namespace zuvo::app::archive {

// Stores the event once in the partition, when its subscription is on and the partition is
// still at `revision`, then evicts the oldest events of its kind until the agent's quarter of the
// budget and the whole budget hold. `now` (seconds since the UNIX epoch) is its arrival time.
std::expected<void, std::string> archive_ingest(ArchiveStore& store, std::string_view viewer,
                                                std::string_view community, const crypto::AgentEvent& event,
                                                std::int64_t revision, std::int64_t now);

// The running byte total of one agent in a subscription, or of all its agents for agent "".
std::expected<std::int64_t, std::string> archive_usage_bytes(ArchiveStore& store, std::string_view viewer,
                                                             std::string_view community,
                                                             std::string_view subscription,
                                                             std::string_view agent);

}  // namespace zuvo::app::archive
