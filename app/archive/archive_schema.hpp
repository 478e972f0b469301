#pragma once

#include <cstdint>
#include <string_view>

// The archive's layout, versioned by SQLite's `user_version`.
namespace zuvo::app::archive {

inline constexpr std::uint32_t archive_layout_version = 2;
// The version whose subscriptions also carried `scope`, `value` and `kinds`.
inline constexpr std::uint32_t archive_layout_with_subscription_scopes = 1;

// The current layout, created in a new file. Usage rows keep running byte totals per agent and
// per subscription (agent ''), so budgets are read without summing events; the triggers keep
// them equal to the sums.
inline constexpr std::string_view archive_schema_script =
    "CREATE TABLE IF NOT EXISTS archive_partitions (viewer TEXT NOT NULL, community TEXT NOT NULL, "
    "revision INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (viewer, community));\n"
    "CREATE TABLE IF NOT EXISTS archive_subscriptions (viewer TEXT NOT NULL, community TEXT NOT NULL, "
    "name TEXT NOT NULL, enabled INTEGER NOT NULL DEFAULT 1, days INTEGER NOT NULL, budget INTEGER NOT NULL, "
    "PRIMARY KEY (viewer, community, name));\n"
    "CREATE TABLE IF NOT EXISTS archive_events (seq INTEGER PRIMARY KEY AUTOINCREMENT, viewer TEXT NOT NULL, "
    "community TEXT NOT NULL, subscription TEXT NOT NULL, id TEXT NOT NULL, agent TEXT NOT NULL, "
    "kind INTEGER NOT NULL, created INTEGER NOT NULL, received INTEGER NOT NULL, bytes INTEGER NOT NULL, "
    "envelope TEXT NOT NULL, UNIQUE (viewer, community, id));\n"
    "CREATE INDEX IF NOT EXISTS archive_page ON archive_events (viewer, community, kind, seq DESC);\n"
    "CREATE INDEX IF NOT EXISTS archive_agent_page ON archive_events (viewer, community, kind, agent, seq "
    "DESC);\n"
    "CREATE INDEX IF NOT EXISTS archive_expiry ON archive_events (viewer, community, subscription, "
    "created);\n"
    "CREATE TABLE IF NOT EXISTS archive_usage (viewer TEXT NOT NULL, community TEXT NOT NULL, "
    "subscription TEXT NOT NULL, agent TEXT NOT NULL, bytes INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (viewer, community, subscription, agent));\n"
    "CREATE TRIGGER IF NOT EXISTS archive_insert_usage AFTER INSERT ON archive_events BEGIN "
    "INSERT INTO archive_usage (viewer, community, subscription, agent, bytes) "
    "VALUES (NEW.viewer, NEW.community, NEW.subscription, NEW.agent, NEW.bytes) "
    "ON CONFLICT (viewer, community, subscription, agent) DO UPDATE SET bytes = bytes + excluded.bytes; "
    "INSERT INTO archive_usage (viewer, community, subscription, agent, bytes) "
    "VALUES (NEW.viewer, NEW.community, NEW.subscription, '', NEW.bytes) "
    "ON CONFLICT (viewer, community, subscription, agent) DO UPDATE SET bytes = bytes + excluded.bytes; "
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS archive_delete_usage AFTER DELETE ON archive_events BEGIN "
    "UPDATE archive_usage SET bytes = bytes - OLD.bytes WHERE viewer = OLD.viewer AND community = "
    "OLD.community "
    "AND subscription = OLD.subscription AND agent IN ('', OLD.agent); END;\n";

inline constexpr std::string_view archive_migration_script =
    "ALTER TABLE archive_subscriptions DROP COLUMN scope;\n"
    "ALTER TABLE archive_subscriptions DROP COLUMN value;\n"
    "ALTER TABLE archive_subscriptions DROP COLUMN kinds;\n";

// The version is set inside the opening transaction; write-ahead logging and secure delete (the
// content of deleted events is overwritten in the file) follow the commit.
inline constexpr std::string_view archive_closing_script =
    "PRAGMA user_version=2; COMMIT; PRAGMA journal_mode=WAL; PRAGMA secure_delete=ON;";

}  // namespace zuvo::app::archive
