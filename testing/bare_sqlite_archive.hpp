#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zuvo::testing {

// One row of the archive's event table, as the bare loop inserts it.
struct BareArchiveRow {
    std::string_view viewer;
    std::string_view community;
    std::string_view subscription;
    std::string_view id;
    std::string_view agent;
    std::int64_t kind = 0;
    std::int64_t created = 0;
    std::int64_t received = 0;
    std::string_view envelope;
};

// SQLite on its own, as benchmarks measure the archive against it: a file with the archive's
// schema and pragmas (write-ahead log, SQLite's default synchronous level, secure delete,
// incremental auto-vacuum), statements prepared once.
class BareSqliteArchive {
public:
    explicit BareSqliteArchive(const std::filesystem::path& path);
    ~BareSqliteArchive();
    BareSqliteArchive(const BareSqliteArchive&) = delete;
    BareSqliteArchive& operator=(const BareSqliteArchive&) = delete;

    // One BEGIN IMMEDIATE, INSERT and COMMIT; false when any failed.
    bool insert_committed(const BareArchiveRow& row);
    // Many rows in one transaction, for seeding; false when any failed.
    bool insert_in_one_transaction(const BareArchiveRow& first, std::size_t count,
                                   std::string (*id_of)(std::size_t), std::string (*agent_of)(std::size_t));
    // The newest 100 rows of the kind and the lowest 256 agents of it, read through; false when a
    // statement failed.
    bool read_page_and_agents(std::string_view viewer, std::string_view community, std::int64_t kind);

    struct Handles;

private:
    std::unique_ptr<Handles> m_handles;
};

}  // namespace zuvo::testing
