#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/archive_store.hpp"

namespace zuvo::app::archive {

inline constexpr std::size_t archive_page_rows = 100;
inline constexpr std::size_t archive_agent_list_limit = 256;

// One archived event as a page gives it back.
struct ArchiveRow {
    std::int64_t seq = 0;
    // Seconds since the UNIX epoch when it was archived.
    std::int64_t received = 0;
    std::string envelope;

    friend bool operator==(const ArchiveRow&, const ArchiveRow&) = default;
};

// Up to 100 rows, the highest `seq` first, and the partition's revision read after them.
struct ArchivePage {
    std::vector<ArchiveRow> rows;
    std::int64_t revision = 0;
};

// The newest events of one kind (24200 or 44200), of one agent when given, below the cursor
// `before` when given, that are still within retention by SQLite's clock.
std::expected<ArchivePage, std::string> archive_read_page(ArchiveStore& store, std::string_view viewer,
                                                          std::string_view community, std::uint16_t kind,
                                                          const std::optional<std::string>& agent,
                                                          std::optional<std::int64_t> before);
// The lowest 256 agent keys, in byte order, with archived events of the kind.
std::expected<std::vector<std::string>, std::string> archive_list_agents(ArchiveStore& store,
                                                                         std::string_view viewer,
                                                                         std::string_view community,
                                                                         std::uint16_t kind);
std::expected<std::int64_t, std::string> archive_revision(ArchiveStore& store, std::string_view viewer,
                                                          std::string_view community);

}  // namespace zuvo::app::archive
