/*
 * Folds opened memory versions into one winner per slug and turns the winners into the answer. The
 * byte budget counts just the entries held at the moment, so a replacement pays the difference in
 * size.
 */
#include "app/relay/agent/memory_collector.hpp"

#include <limits>

namespace zuvo::app::relay::agent {

void merge_memory_version(MemoryCollector& collector, const std::string& slug, MemoryVersion version) {
    const auto stored = collector.versions.find(slug);
    std::uint64_t replaced_bytes = 0;
    if (stored != collector.versions.end()) {
        const MemoryVersion& current = stored->second;
        // The smaller id settles equal times, so arrival order does not matter: at time 100, "0a"
        // beats "0b" either way. The same event seen again is not newer and costs nothing.
        const bool newer = version.created_at > current.created_at ||
                           (version.created_at == current.created_at && version.event_id < current.event_id);
        if (!newer) {
            return;
        }
        replaced_bytes = current.entry_size;
    }
    const std::uint64_t added = version.entry_size;
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // The sum saturates so that it cannot wrap below the limit. With 8,388,000 bytes held,
    // replacing 500 with 900 gives 8,388,400 and fits.
    std::uint64_t total = collector.entry_bytes > most - added ? most : collector.entry_bytes + added;
    total = total > replaced_bytes ? total - replaced_bytes : 0;
    if (total > memory_entry_bytes_limit) {
        collector.partial = true;
        collector.stop = true;
        return;
    }
    collector.entry_bytes = total;
    if (stored != collector.versions.end()) {
        stored->second = std::move(version);
    } else {
        collector.versions.emplace(slug, std::move(version));
    }
}

nlohmann::json memory_read_answer(const MemoryCollector& collector) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [slug, version] : collector.versions) {
        // Null bodies stay in the map, where they keep an older visible version from coming back.
        if (!version.entry.at("body").is_null()) {
            entries.push_back(version.entry);
        }
    }
    return nlohmann::json{{"entries", std::move(entries)}, {"partial", collector.partial}};
}

nlohmann::json empty_partial_memory_answer() {
    return nlohmann::json{{"entries", nlohmann::json::array()}, {"partial", true}};
}

}  // namespace zuvo::app::relay::agent
