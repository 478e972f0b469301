/*
 * Turns a page of stored rows into the interface's answer and writes it as JSON. Rows keep their
 * order, newest first, and a bad row is counted without failing the page.
 */
#include "app/archive/archive_page_answer.hpp"

#include "app/relay/agent/observer_event.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::archive {

ArchivePageAnswer decode_archive_page(std::span<const std::uint8_t> secret_key, std::string_view viewer,
                                      const ArchivePage& page, std::vector<std::string> agents,
                                      std::chrono::system_clock::time_point now) {
    ArchivePageAnswer answer;
    answer.agents = std::move(agents);
    answer.revision = page.revision;
    // Counts the stored rows, not the decoded ones, so skipped rows do not end the paging. When
    // exactly 100 rows remain, the answer still carries a cursor, and the next page is empty.
    if (page.rows.size() == archive_page_rows) {
        answer.before = page.rows.back().seq;
    }
    for (const ArchiveRow& row : page.rows) {
        const auto event = crypto::read_stored_agent_event(row.envelope);
        if (!event) {
            ++answer.skipped;
            continue;
        }
        auto decoded = relay::agent::decode_agent_observer_event(secret_key, viewer, *event, true, now);
        if (!decoded) {
            ++answer.skipped;
            continue;
        }
        (*decoded)["receivedAt"] = row.received * 1000;
        answer.records.push_back(std::move(*decoded));
    }
    return answer;
}

std::string encode_archive_page(const ArchivePageAnswer& page) {
    return json::write(page);
}

}  // namespace zuvo::app::archive
