/*
 * Archives one event inside a single transaction and then trims old events until the byte budgets
 * hold. `archive_ingest` encodes the event and picks its subscription, then `store_in_transaction`
 * checks the partition's revision, reads the subscription, inserts the row and applies two budgets
 * in turn. Each budget compares a kept byte total with its limit and deletes the oldest rows by
 * `seq` when it is over. The partition and its subscriptions must already exist, which
 * `archive_ensure_partition` sees to. A failure at any step returns before the commit.
 */
#include "app/archive/archive_ingest.hpp"

#include <optional>

#include "app/archive/archive_pages.hpp"
#include "app/archive/archive_partitions.hpp"
#include "app/archive/archive_statements.hpp"
#include "app/archive/archive_texts.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"

namespace zuvo::app::archive {
namespace {

constexpr std::string_view select_subscription =
    "SELECT enabled, budget FROM archive_subscriptions WHERE viewer = ?1 AND community = ?2 AND name = ?3";
// An id already held by the partition leaves the first row as it is, with its first arrival time
// and envelope, and the ingest still succeeds.
constexpr std::string_view insert_event =
    "INSERT INTO archive_events (viewer, community, subscription, id, agent, kind, created, received, bytes, "
    "envelope) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (viewer, community, id) DO "
    "NOTHING";
constexpr std::string_view select_usage =
    "SELECT bytes FROM archive_usage WHERE viewer = ?1 AND community = ?2 AND subscription = ?3 AND agent = "
    "?4";

// The two eviction statements, with or without the agent condition on ?4.
constexpr std::string_view eviction_listing_start =
    "SELECT seq, bytes FROM archive_events WHERE viewer = ?1 AND community = ?2 AND kind = ?3";
// Incomplete on purpose: `enforce_budget` must append the bound on `seq`, or every event of the
// kind in the partition would go.
constexpr std::string_view eviction_deletion_start =
    "DELETE FROM archive_events WHERE viewer = ?1 AND community = ?2 AND kind = ?3";
// The leading space matters, since this is joined directly onto either start.
constexpr std::string_view eviction_agent_condition = " AND agent = ?4";

struct Subscription {
    bool enabled = false;
    std::int64_t budget = 0;
};

// One budget of an ingest: its limit in bytes, over one agent's events or over all agents'.
struct Budget {
    std::int64_t limit = 0;
    // No value means all agents together. The view points into the event's key, so a budget must
    // not outlive the event.
    std::optional<std::string_view> agent;
};

// Views of the caller's arguments, good only during one `archive_ingest` call. `subscription`
// selects the budget and the byte total, while `kind` selects the rows to evict.
struct IngestTarget {
    std::string_view viewer;
    std::string_view community;
    std::string_view subscription;
    std::uint16_t kind = 0;
};

// A missing row is a storage failure and not a disabled subscription, because both subscriptions
// are inserted along with the partition.
std::expected<Subscription, std::string> read_subscription(ArchiveStore& store, const IngestTarget& target) {
    ZUVO_ASSIGN_OR_RETURN(auto query, archive_query(store, select_subscription,
                                                    {target.viewer, target.community, target.subscription}));
    ZUVO_ASSIGN_OR_RETURN(const bool row, query.next_row());
    if (!row) {
        return failure(archive_storage_failed_text);
    }
    ZUVO_ASSIGN_OR_RETURN(const bool enabled, query.switch_value(0));
    ZUVO_ASSIGN_OR_RETURN(const auto budget, query.integer<std::uint32_t>(1));
    return Subscription{enabled, budget};
}

std::expected<void, std::string> insert_envelope(ArchiveStore& store, const IngestTarget& target,
                                                 const crypto::AgentEvent& event, std::string_view envelope,
                                                 std::int64_t now) {
    // SQLite integers are signed 64-bit, so a creation time above 9223372036854775807 cannot be
    // stored and would turn negative in the cast below.
    if (!std::in_range<std::int64_t>(event.created_at)) {
        return failure(archive_storage_failed_text);
    }
    return archive_execute(store, insert_event,
                           {target.viewer, target.community, target.subscription, event.id, event.pubkey,
                            event.kind, static_cast<std::int64_t>(event.created_at), now,
                            static_cast<std::int64_t>(envelope.size()), envelope});
}

// The highest `seq` of the shortest run of oldest events whose bytes make up `excess`.
std::expected<std::int64_t, std::string> last_evicted_seq(ArchiveStore& store, const IngestTarget& target,
                                                          const Budget& budget, std::int64_t excess) {
    // Walks the rows from the oldest and subtracts their sizes until nothing is left over. With an
    // excess of 500 and rows 4, 7 and 9 of 300, 150 and 100 bytes, it goes 500, 200, 50, -50 and
    // returns 9.
    std::string listing(eviction_listing_start);
    if (budget.agent) {
        listing += eviction_agent_condition;
    }
    listing += " ORDER BY seq ASC";
    ZUVO_ASSIGN_OR_RETURN(
        auto query,
        budget.agent
            ? archive_query(store, listing, {target.viewer, target.community, target.kind, *budget.agent})
            : archive_query(store, listing, {target.viewer, target.community, target.kind}));
    std::int64_t last_seq = 0;
    // `excess` must start above zero, which `enforce_budget` ensures; otherwise the result would
    // be 0 and match no row worth evicting.
    while (excess > 0) {
        ZUVO_ASSIGN_OR_RETURN(const bool row, query.next_row());
        // Running out of rows means that the kept total counts more bytes than the rows hold, so
        // nothing is deleted on the strength of it.
        if (!row) {
            return failure(archive_usage_mismatch_text);
        }
        ZUVO_ASSIGN_OR_RETURN(last_seq, query.integer<std::int64_t>(0));
        ZUVO_ASSIGN_OR_RETURN(const auto bytes, query.integer<std::int64_t>(1));
        excess -= bytes;
    }
    return last_seq;
}

// Relies on the kept total already counting the row just inserted, as nothing here updates
// `archive_usage`. An event that is larger than the limit by itself is evicted as well.
std::expected<void, std::string> enforce_budget(ArchiveStore& store, const IngestTarget& target,
                                                const Budget& budget) {
    ZUVO_ASSIGN_OR_RETURN(const auto usage,
                          archive_usage_bytes(store, target.viewer, target.community, target.subscription,
                                              budget.agent.value_or("")));
    // A total exactly at the limit stays.
    if (usage - budget.limit <= 0) {
        return {};
    }
    ZUVO_ASSIGN_OR_RETURN(const auto last_seq, last_evicted_seq(store, target, budget, usage - budget.limit));
    std::string deletion(eviction_deletion_start);
    if (budget.agent) {
        deletion += eviction_agent_condition;
    }
    deletion += " AND seq <= ?5";
    // Without an agent the statement has no ?4, but a null still fills that place so that
    // `last_seq` is bound to ?5.
    return archive_execute(
        store, deletion,
        {target.viewer, target.community, target.kind, value_or_null(budget.agent), last_seq});
}

std::expected<void, std::string> store_in_transaction(ArchiveStore& store, const IngestTarget& target,
                                                      const crypto::AgentEvent& event,
                                                      std::string_view envelope, std::int64_t revision,
                                                      std::int64_t now) {
    ZUVO_ASSIGN_OR_RETURN(auto transaction, ArchiveTransaction::begin(store));
    ZUVO_ASSIGN_OR_RETURN(const auto current, archive_revision(store, target.viewer, target.community));
    // Changing settings or clearing events raises the revision, so an event prepared before either
    // is refused here. Checking inside the transaction keeps such a change from slipping in
    // between the check and the insert.
    if (current != revision) {
        return failure(archive_revision_changed_text);
    }
    ZUVO_ASSIGN_OR_RETURN(const auto subscription, read_subscription(store, target));
    // A disabled subscription is no failure: the transaction commits with nothing written.
    if (subscription.enabled) {
        ZUVO_RETURN_IF_ERROR(insert_envelope(store, target, event, envelope, now));
        // The agent's own quarter comes first, so that a busy agent loses its own old events
        // before others lose theirs. With a budget of 400, an agent at 130 and a total of 420,
        // evicting 30 bytes from that agent leaves 390, and the second check has nothing to do.
        ZUVO_RETURN_IF_ERROR(enforce_budget(store, target, {subscription.budget / 4, event.pubkey}));
        ZUVO_RETURN_IF_ERROR(enforce_budget(store, target, {subscription.budget, std::nullopt}));
    }
    return transaction.commit();
}

}  // namespace

std::expected<void, std::string> archive_ingest(ArchiveStore& store, std::string_view viewer,
                                                std::string_view community, const crypto::AgentEvent& event,
                                                std::int64_t revision, std::int64_t now) {
    // Encoded before the transaction begins, so the database is not held meanwhile. The size of
    // this text is what the budgets count.
    std::string envelope;
    crypto::encode_agent_event(event, envelope);
    const IngestTarget target{viewer, community, subscription_of_kind(event.kind), event.kind};
    return store_in_transaction(store, target, event, envelope, revision, now);
}

std::expected<std::int64_t, std::string> archive_usage_bytes(ArchiveStore& store, std::string_view viewer,
                                                             std::string_view community,
                                                             std::string_view subscription,
                                                             std::string_view agent) {
    // Reads the kept total instead of summing the events.
    return archive_single_integer<std::int64_t>(store, select_usage,
                                                {viewer, community, subscription, agent});
}

}  // namespace zuvo::app::archive
