#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/secret.hpp"

namespace zuvo::app::relay::agent {

inline constexpr std::uint64_t memory_entry_bytes_limit = 8'388'608;

// The newest accepted version of one slug.
struct MemoryVersion {
    std::string event_id;
    std::uint64_t created_at = 0;
    // {"body", "createdAt", "eventId", "slug"}; a null body hides the slug from the answer.
    nlohmann::json entry;
    // The length of the entry's compact JSON text, what it spends of the entry budget.
    std::uint64_t entry_size = 0;
};

// What one memory read has gathered. The read and its decoding jobs share it; a job past its
// deadline may still merge while the read answers, so every member is touched under `lock`.
struct MemoryCollector {
    std::mutex lock;
    std::map<std::string, MemoryVersion, std::less<>> versions;
    std::uint64_t entry_bytes = 0;
    bool partial = false;
    // Once set, no further event is decoded.
    bool stop = false;
    // The viewer's and the agent's conversation key, derived by the first page and reused by the
    // later ones: every page checks that the viewer is still the signed-in person.
    std::optional<SecretBytes> conversation_key;
};

// Keeps `version` when it is newer than the stored one of its slug (a greater time, or the same
// time and a smaller id), within the entry budget; past the budget the read stops, partial.
// Called with the lock held.
void merge_memory_version(MemoryCollector& collector, const std::string& slug, MemoryVersion version);

// {"entries": the visible entries in slug order, "partial"}; called with the lock held.
nlohmann::json memory_read_answer(const MemoryCollector& collector);

// {"entries": [], "partial": true}.
nlohmann::json empty_partial_memory_answer();

}  // namespace zuvo::app::relay::agent
