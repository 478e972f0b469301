// The event archive beside SQLite on its own, in the same run and the same folder: ingests
// through the run step (ensure, expire, ingest, each a committed transaction of its own) of 1 KiB
// and 60 KiB envelopes against a bare loop of one BEGIN IMMEDIATE, INSERT and COMMIT per row into
// a file of the same schema and pragmas; and a "read" page with its agent list over 200,000 rows
// against the bare prepared SELECTs. `ratio` is the bare side's time over the archive's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/archive/archive_host.hpp"
#include "app/archive/archive_pages.hpp"
#include "app/archive/archive_partitions.hpp"
#include "app/archive/archive_run_request.hpp"
#include "bench/paired_timing.hpp"
#include "core/crypto/agent_event.hpp"
#include "testing/bare_sqlite_archive.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::bench::archive_bench {

namespace archive = zuvo::app::archive;

const std::string viewer(64, 'a');
const std::string community = "https://relay.example.com";

std::string numbered_key(std::size_t number) {
    char digits[65];
    std::snprintf(digits, sizeof digits, "%064zx", number);
    return digits;
}

std::string agent_of(std::size_t number) {
    return numbered_key(number % 300);
}

std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An event of the given envelope size; the store checks nothing of it but its id's uniqueness.
crypto::AgentEvent sized_event(std::size_t number, std::size_t envelope_bytes) {
    crypto::AgentEvent event{numbered_key(number),
                             agent_of(number),
                             std::string(128, 'c'),
                             static_cast<std::uint64_t>(seconds_now()),
                             24200,
                             {},
                             ""};
    std::string envelope;
    crypto::encode_agent_event(event, envelope);
    event.content.assign(envelope_bytes - envelope.size(), 'x');
    return event;
}

void BM_ArchiveIngestAgainstBareSqlite(benchmark::State& state) {
    const auto envelope_bytes = static_cast<std::size_t>(state.range(0));
    zuvo::testing::TemporaryFolder folder;
    const archive::ArchiveHost host(folder.path());
    const auto path = folder / "archive" / "events.sqlite3";
    zuvo::testing::BareSqliteArchive bare(folder / "bare.sqlite3");
    std::size_t number = 0;
    std::string envelope;
    auto archived = [&] {
        const app::records::ArchiveRequest request =
            app::records::ArchiveIngest{sized_event(number, envelope_bytes), 0};
        return archive::archive_run_request(path, viewer, community, request, host).has_value();
    };
    auto bare_inserted = [&] {
        const auto event = sized_event(number++, envelope_bytes);
        envelope.clear();
        crypto::encode_agent_event(event, envelope);
        return bare.insert_committed({viewer, community, "observer", event.id, event.pubkey, event.kind,
                                      static_cast<std::int64_t>(event.created_at), seconds_now(), envelope});
    };
    run_paired(state, PairedClock::Wall, archived, bare_inserted);
}
BENCHMARK(BM_ArchiveIngestAgainstBareSqlite)->Arg(1024)->Arg(61'440)->UseRealTime();

void BM_ArchivePageAgainstBareSqlite(benchmark::State& state) {
    constexpr std::size_t rows = 200'000;
    zuvo::testing::TemporaryFolder folder;
    const auto path = folder / "archive" / "events.sqlite3";
    auto opened = archive::archive_open(path);
    if (!opened || !archive::archive_ensure_partition(*opened, viewer, community)) {
        state.SkipWithError("the archive did not open");
        return;
    }
    std::optional<archive::ArchiveStore> store(std::move(*opened));
    zuvo::testing::BareSqliteArchive bare(path);
    std::string envelope;
    crypto::encode_agent_event(sized_event(0, 1024), envelope);
    const zuvo::testing::BareArchiveRow first{viewer, community,     "observer",    "",      "",
                                              24200,  seconds_now(), seconds_now(), envelope};
    if (!bare.insert_in_one_transaction(first, rows, &numbered_key, &agent_of)) {
        state.SkipWithError("the rows were not seeded");
        return;
    }
    auto archived = [&] {
        const auto page =
            archive::archive_read_page(*store, viewer, community, 24200, std::nullopt, std::nullopt);
        const auto agents = archive::archive_list_agents(*store, viewer, community, 24200);
        return page && page->rows.size() == archive::archive_page_rows && agents &&
               agents->size() == archive::archive_agent_list_limit;
    };
    auto bare_read = [&] { return bare.read_page_and_agents(viewer, community, 24200); };
    run_paired(state, PairedClock::ThreadCpu, archived, bare_read);
}
BENCHMARK(BM_ArchivePageAgainstBareSqlite);

}  // namespace zuvo::bench::archive_bench
