/*
 * Reads the archive back: pages of events, the agents that have events, and a partition's
 * revision. A page is checked for its kind, agent and cursor before any statement runs, then read
 * newest first through one of two fixed queries. Paging goes by `seq`, so a caller passes the last
 * `seq` of one page as `before` of the next. Nothing here writes.
 */
#include "app/archive/archive_pages.hpp"

#include <algorithm>

#include "app/archive/archive_partitions.hpp"
#include "app/archive/archive_statements.hpp"
#include "app/archive/archive_texts.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app::archive {
namespace {

constexpr std::size_t agent_key_length = 64;

// Two fixed texts rather than an optional agent condition, so that each reads its own index:
// `archive_page`, or `archive_agent_page` with the agent. A missing cursor reads as the top.
constexpr std::string_view select_page =
    "SELECT e.seq, e.received, e.envelope FROM archive_events e JOIN archive_subscriptions s "
    "ON s.viewer = e.viewer AND s.community = e.community AND s.name = e.subscription "
    "WHERE e.viewer = ?1 AND e.community = ?2 AND e.kind = ?3 AND e.seq < COALESCE(?4, 9223372036854775807) "
    "AND e.created > unixepoch() - s.days * 86400 ORDER BY e.seq DESC LIMIT 100";
// The `LIMIT` in both page texts must stay equal to `archive_page_rows`, as `decode_archive_page`
// takes a page of that size for a full one. Retention is the exact opposite of the expiry's
// condition: at 30 days, an event 2592000 seconds old is left out here and deleted there. The join
// ignores `enabled`, so events stay readable after their subscription is switched off.
constexpr std::string_view select_agent_page =
    "SELECT e.seq, e.received, e.envelope FROM archive_events e JOIN archive_subscriptions s "
    "ON s.viewer = e.viewer AND s.community = e.community AND s.name = e.subscription "
    "WHERE e.viewer = ?1 AND e.community = ?2 AND e.kind = ?3 AND e.seq < COALESCE(?4, 9223372036854775807) "
    "AND e.agent = ?5 AND e.created > unixepoch() - s.days * 86400 ORDER BY e.seq DESC LIMIT 100";
// This `LIMIT` repeats `archive_agent_list_limit` and has to change with it.
constexpr std::string_view select_agents =
    "SELECT DISTINCT agent FROM archive_events WHERE viewer = ?1 AND community = ?2 AND kind = ?3 "
    "ORDER BY agent LIMIT 256";
constexpr std::string_view select_partition_revision =
    "SELECT revision FROM archive_partitions WHERE viewer = ?1 AND community = ?2";

// Checks only the form, 64 hex digits, and not whether the archive knows the agent.
bool is_agent_key_form(std::string_view agent) {
    return agent.size() == agent_key_length &&
           std::ranges::all_of(agent, [](char character) { return text::hex_digit_value(character) >= 0; });
}

// Each row owns its envelope text, since the rows outlive the query. A failure part way drops the
// rows already read.
std::expected<std::vector<ArchiveRow>, std::string> read_rows(ArchiveQuery& query) {
    std::vector<ArchiveRow> rows;
    rows.reserve(archive_page_rows);
    while (true) {
        ZUVO_ASSIGN_OR_RETURN(const bool row, query.next_row());
        if (!row) {
            return rows;
        }
        ArchiveRow& read = rows.emplace_back();
        ZUVO_ASSIGN_OR_RETURN(read.seq, query.integer<std::int64_t>(0));
        ZUVO_ASSIGN_OR_RETURN(read.received, query.integer<std::int64_t>(1));
        ZUVO_ASSIGN_OR_RETURN(const auto envelope, query.text(2));
        read.envelope = envelope;
    }
}

}  // namespace

std::expected<ArchivePage, std::string> archive_read_page(ArchiveStore& store, std::string_view viewer,
                                                          std::string_view community, std::uint16_t kind,
                                                          const std::optional<std::string>& agent,
                                                          std::optional<std::int64_t> before) {
    if (kind != observer_kind && kind != metrics_kind) {
        return failure(unsupported_archive_kind_text);
    }
    // The cursor is exclusive: after a page with rows 1000 down to 901, `before` is 901 and the
    // next page starts at 900 or lower.
    if ((agent && !is_agent_key_form(*agent)) || (before && *before < 1)) {
        return failure(invalid_archive_page_text);
    }
    ArchivePage page;
    {
        // The inner scope ends this query before the revision is read with another.
        ZUVO_ASSIGN_OR_RETURN(
            auto query,
            agent ? archive_query(store, select_agent_page,
                                  {viewer, community, kind, value_or_null(before), *agent})
                  : archive_query(store, select_page, {viewer, community, kind, value_or_null(before)}));
        ZUVO_ASSIGN_OR_RETURN(page.rows, read_rows(query));
    }
    ZUVO_ASSIGN_OR_RETURN(page.revision, archive_revision(store, viewer, community));
    return page;
}

std::expected<std::vector<std::string>, std::string> archive_list_agents(ArchiveStore& store,
                                                                         std::string_view viewer,
                                                                         std::string_view community,
                                                                         std::uint16_t kind) {
    // Retention plays no part here, so an agent whose events are all too old is still listed until
    // `archive_expire` deletes them. The kind is not checked either; one without events gives an
    // empty list.
    ZUVO_ASSIGN_OR_RETURN(auto query, archive_query(store, select_agents, {viewer, community, kind}));
    std::vector<std::string> agents;
    while (true) {
        ZUVO_ASSIGN_OR_RETURN(const bool row, query.next_row());
        if (!row) {
            return agents;
        }
        ZUVO_ASSIGN_OR_RETURN(const auto agent, query.text(0));
        agents.emplace_back(agent);
    }
}

std::expected<std::int64_t, std::string> archive_revision(ArchiveStore& store, std::string_view viewer,
                                                          std::string_view community) {
    // `archive_ingest` calls this inside its transaction to compare the partition with the
    // revision it was given.
    return archive_single_integer<std::int64_t>(store, select_partition_revision, {viewer, community});
}

}  // namespace zuvo::app::archive
