#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/archive/archive_settings_answer.hpp"
#include "app/archive/archive_store.hpp"

// Partitions (a viewer and a community) with their two subscriptions, retention and settings.
namespace zuvo::app::archive {

inline constexpr std::string_view observer_subscription = "observer";
inline constexpr std::string_view metrics_subscription = "metrics";
inline constexpr std::uint16_t observer_kind = 24200;
inline constexpr std::uint16_t metrics_kind = 44200;

// The subscription an event of `kind` belongs to.
std::string_view subscription_of_kind(std::uint16_t kind);

// What a settings change sets: the observer switch and retention, the metrics switch.
struct ArchiveSettingsChange {
    bool observer = false;
    bool metrics = false;
    std::uint32_t observer_days = 0;
    // The revision the caller last read.
    std::int64_t revision = 0;
};

// Creates the partition with its default subscriptions when it is new; existing rows stay.
std::expected<void, std::string> archive_ensure_partition(ArchiveStore& store, std::string_view viewer,
                                                          std::string_view community);
// Deletes, at most once a minute and for every partition, the events past their subscription's
// retention; `now` is seconds since the UNIX epoch.
std::expected<void, std::string> archive_expire(ArchiveStore& store, std::int64_t now);
// Returns up to `pages` free pages to the file system; 0 frees all of them.
std::expected<void, std::string> archive_vacuum(ArchiveStore& store, std::uint32_t pages);
std::expected<ArchiveSettingsAnswer, std::string> archive_settings(ArchiveStore& store,
                                                                   std::string_view viewer,
                                                                   std::string_view community);
// Changes the settings when the partition is still at the given revision, then expires at once.
std::expected<ArchiveSettingsAnswer, std::string> archive_configure(ArchiveStore& store,
                                                                    std::string_view viewer,
                                                                    std::string_view community,
                                                                    const ArchiveSettingsChange& change,
                                                                    std::int64_t now);
// Deletes the partition's events of one kind (24200 or 44200), or all of them, raising its
// revision either way.
std::expected<void, std::string> archive_clear(ArchiveStore& store, std::string_view viewer,
                                               std::string_view community, std::optional<std::uint16_t> kind);

}  // namespace zuvo::app::archive
