/*
 * Keeps the partitions of the archive: creates them with default subscriptions, reads and changes
 * their settings, and deletes events by age or on request. A partition is one viewer in one
 * community, and its revision goes up with each settings change or clearing, which lets
 * `archive_ingest` refuse events prepared earlier. Row changes that belong with a new revision
 * share its transaction, while giving disk space back comes after the commit and may fail without
 * failing the call. Expiry covers all partitions at once and is held to one run a minute through
 * `last_expiry` in the store.
 */
#include "app/archive/archive_partitions.hpp"

#include "app/archive/archive_statements.hpp"
#include "app/archive/archive_texts.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::app::archive {
namespace {

struct DefaultSubscription {
    std::string_view name;
    std::int64_t days;
    std::int64_t budget;
};

// 30 days and 512 MiB, of which `archive_ingest` allows one agent a quarter, 128 MiB.
constexpr DefaultSubscription default_observer{observer_subscription, 30, 536'870'912};
// 90 days and 64 MiB, so 16 MiB for one agent. `archive_configure` can switch this subscription
// but not change its days.
constexpr DefaultSubscription default_metrics{metrics_subscription, 90, 67'108'864};

constexpr std::int64_t expiry_interval_seconds = 60;
// Limits the work of one expiry; with pages of 4096 bytes this gives back at most 256 KiB.
constexpr std::uint32_t expiry_vacuum_pages = 64;
constexpr std::uint32_t lowest_observer_days = 1;
constexpr std::uint32_t highest_observer_days = 90;

constexpr std::string_view insert_partition =
    "INSERT INTO archive_partitions (viewer, community) VALUES (?1, ?2) ON CONFLICT DO NOTHING";
// An existing subscription keeps its settings, so the defaults count only the first time.
constexpr std::string_view insert_subscription =
    "INSERT INTO archive_subscriptions (viewer, community, name, days, budget) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT DO NOTHING";
// Each subscription's old events through the expiry index, for every partition at once.
constexpr std::string_view delete_expired_events =
    "DELETE FROM archive_events WHERE seq IN (SELECT e.seq FROM archive_subscriptions s "
    "JOIN archive_events e ON e.viewer = s.viewer AND e.community = s.community AND e.subscription = s.name "
    "AND e.created <= ?1 - s.days * 86400)";
// Gives no row unless the partition and both subscriptions exist. Only the usage rows with agent
// '' are summed, because they are already totals over all agents and adding the agents' own rows
// would count bytes twice.
constexpr std::string_view select_settings =
    "SELECT o.enabled, o.days, m.enabled, p.revision, COALESCE((SELECT SUM(u.bytes) FROM archive_usage u "
    "WHERE u.viewer = p.viewer AND u.community = p.community AND u.agent = ''), 0) "
    "FROM archive_partitions p "
    "JOIN archive_subscriptions o ON o.viewer = p.viewer AND o.community = p.community AND o.name = "
    "'observer' "
    "JOIN archive_subscriptions m ON m.viewer = p.viewer AND m.community = p.community AND m.name = "
    "'metrics' "
    "WHERE p.viewer = ?1 AND p.community = ?2";
// Matches only while the partition is still at the revision the caller saw, so the change and the
// check are one step.
constexpr std::string_view raise_revision_from =
    "UPDATE archive_partitions SET revision = revision + 1 WHERE viewer = ?1 AND community = ?2 AND revision "
    "= ?3";
constexpr std::string_view raise_revision =
    "UPDATE archive_partitions SET revision = revision + 1 WHERE viewer = ?1 AND community = ?2";
constexpr std::string_view update_observer =
    "UPDATE archive_subscriptions SET enabled = ?3, days = ?4 WHERE viewer = ?1 AND community = ?2 "
    "AND name = 'observer'";
constexpr std::string_view update_metrics =
    "UPDATE archive_subscriptions SET enabled = ?3 WHERE viewer = ?1 AND community = ?2 AND name = 'metrics'";
// A null ?3 deletes events of every kind.
constexpr std::string_view delete_partition_events =
    "DELETE FROM archive_events WHERE viewer = ?1 AND community = ?2 AND (?3 IS NULL OR kind = ?3)";

std::expected<void, std::string> insert_default_subscription(ArchiveStore& store, std::string_view viewer,
                                                             std::string_view community,
                                                             const DefaultSubscription& subscription) {
    return archive_execute(store, insert_subscription,
                           {viewer, community, subscription.name, subscription.days, subscription.budget});
}

std::expected<void, std::string> change_settings(ArchiveStore& store, std::string_view viewer,
                                                 std::string_view community,
                                                 const ArchiveSettingsChange& change) {
    ZUVO_ASSIGN_OR_RETURN(auto transaction, ArchiveTransaction::begin(store));
    ZUVO_RETURN_IF_ERROR(archive_execute(store, raise_revision_from, {viewer, community, change.revision}));
    // Must directly follow the revision update, as the next update would replace the count. If two
    // callers both saw revision 7, the first raises it to 8 and the second changes no row and
    // fails here, before any setting is written.
    if (store.connection.changes() != 1) {
        return failure(archive_settings_changed_text);
    }
    ZUVO_RETURN_IF_ERROR(archive_execute(
        store, update_observer, {viewer, community, std::int64_t{change.observer}, change.observer_days}));
    ZUVO_RETURN_IF_ERROR(
        archive_execute(store, update_metrics, {viewer, community, std::int64_t{change.metrics}}));
    return transaction.commit();
}

std::expected<void, std::string> delete_events(ArchiveStore& store, std::string_view viewer,
                                               std::string_view community,
                                               std::optional<std::uint16_t> kind) {
    ZUVO_ASSIGN_OR_RETURN(auto transaction, ArchiveTransaction::begin(store));
    // Raised together with the deletion, so an event prepared before the clearing cannot be
    // archived after it.
    ZUVO_RETURN_IF_ERROR(archive_execute(store, raise_revision, {viewer, community}));
    ZUVO_RETURN_IF_ERROR(
        archive_execute(store, delete_partition_events, {viewer, community, value_or_null(kind)}));
    return transaction.commit();
}

}  // namespace

std::string_view subscription_of_kind(std::uint16_t kind) {
    // Every kind but `observer_kind` falls to metrics, so an unsupported kind has to be refused
    // elsewhere.
    return kind == observer_kind ? observer_subscription : metrics_subscription;
}

std::expected<void, std::string> archive_ensure_partition(ArchiveStore& store, std::string_view viewer,
                                                          std::string_view community) {
    // Each insert does nothing when its row exists, so calling this again is harmless and
    // completes a partition left half made by an earlier failure.
    ZUVO_RETURN_IF_ERROR(archive_execute(store, insert_partition, {viewer, community}));
    ZUVO_RETURN_IF_ERROR(insert_default_subscription(store, viewer, community, default_observer));
    return insert_default_subscription(store, viewer, community, default_metrics);
}

std::expected<void, std::string> archive_expire(ArchiveStore& store, std::int64_t now) {
    // After an expiry at 1000, a call at 1059 does nothing and one at 1060 runs again.
    if (now < store.last_expiry + expiry_interval_seconds) {
        return {};
    }
    // Age goes by the event's creation time, not its arrival. With `now` at 10000000 and 30 days,
    // events created at 7408000 or earlier are deleted.
    ZUVO_RETURN_IF_ERROR(archive_execute(store, delete_expired_events, {now}));
    (void)archive_vacuum(store, expiry_vacuum_pages);
    // Set only once the deletion has succeeded, so a failed expiry is tried again at the next call
    // instead of a minute later.
    store.last_expiry = now;
    return {};
}

std::expected<void, std::string> archive_vacuum(ArchiveStore& store, std::uint32_t pages) {
    const std::string pragma = "PRAGMA incremental_vacuum(" + std::to_string(pages) + ")";
    return archive_execute(store, pragma, {});
}

std::expected<ArchiveSettingsAnswer, std::string> archive_settings(ArchiveStore& store,
                                                                   std::string_view viewer,
                                                                   std::string_view community) {
    ZUVO_ASSIGN_OR_RETURN(auto query, archive_query(store, select_settings, {viewer, community}));
    ZUVO_ASSIGN_OR_RETURN(const bool row, query.next_row());
    if (!row) {
        return failure(archive_storage_failed_text);
    }
    ArchiveSettingsAnswer settings;
    ZUVO_ASSIGN_OR_RETURN(settings.observer, query.switch_value(0));
    ZUVO_ASSIGN_OR_RETURN(settings.observer_days, query.integer<std::uint32_t>(1));
    ZUVO_ASSIGN_OR_RETURN(settings.metrics, query.switch_value(2));
    ZUVO_ASSIGN_OR_RETURN(settings.revision, query.integer<std::int64_t>(3));
    ZUVO_ASSIGN_OR_RETURN(settings.bytes, query.integer<std::int64_t>(4));
    // JSON text must be valid UTF-8, which a file path need not be. Only the answer's copy is
    // altered; the store keeps the real path.
    settings.path = text::replace_invalid_utf8(store.path.string());
    return settings;
}

std::expected<ArchiveSettingsAnswer, std::string> archive_configure(ArchiveStore& store,
                                                                    std::string_view viewer,
                                                                    std::string_view community,
                                                                    const ArchiveSettingsChange& change,
                                                                    std::int64_t now) {
    // Refused before anything is written, so the revision stays as it was.
    if (change.observer_days < lowest_observer_days || change.observer_days > highest_observer_days) {
        return failure(observer_retention_range_text);
    }
    // Committed once this returns: a failure in the steps below does not take the new settings
    // back.
    ZUVO_RETURN_IF_ERROR(change_settings(store, viewer, community, change));
    // A shorter retention takes effect before the answer is built.
    store.last_expiry = 0;
    ZUVO_RETURN_IF_ERROR(archive_expire(store, now));
    return archive_settings(store, viewer, community);
}

std::expected<void, std::string> archive_clear(ArchiveStore& store, std::string_view viewer,
                                               std::string_view community,
                                               std::optional<std::uint16_t> kind) {
    // No kind means all kinds, so only a given one is checked.
    if (kind && *kind != observer_kind && *kind != metrics_kind) {
        return failure(unsupported_archive_kind_text);
    }
    // The transaction has to be over before the two steps below, since SQLite cannot checkpoint
    // while this connection holds a write transaction. They only shrink the database and its
    // write-ahead log on disk; the events are gone from the archive either way, so their results
    // are ignored.
    ZUVO_RETURN_IF_ERROR(delete_events(store, viewer, community, kind));
    (void)archive_vacuum(store, 0);
    (void)archive_script(store.connection, "PRAGMA wal_checkpoint(TRUNCATE)");
    return {};
}

}  // namespace zuvo::app::archive
