#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/crypto/agent_event.hpp"
#include "core/json/describe.hpp"

// The `request` argument of the event archive command: one operation on the archive of a viewer
// and a community, chosen by `action`. Only "settings" lets unknown keys pass.
namespace zuvo::app::records {

struct ArchiveSettings {
    friend bool operator==(const ArchiveSettings&, const ArchiveSettings&) = default;

    static constexpr auto json_description = json::record<ArchiveSettings>("Settings");
};

struct ArchiveConfigure {
    bool observer = false;
    bool metrics = false;
    std::uint32_t observer_days = 0;
    // The settings revision the interface last read.
    std::int64_t revision = 0;

    friend bool operator==(const ArchiveConfigure&, const ArchiveConfigure&) = default;

    static constexpr auto json_description =
        json::record("Configure", json::field("observer", &ArchiveConfigure::observer),
                     json::field("metrics", &ArchiveConfigure::metrics),
                     json::field("observerDays", &ArchiveConfigure::observer_days),
                     json::field("revision", &ArchiveConfigure::revision))
            .refuse_unknown_keys();
};

// A page of one kind's events; no agent means every agent, no cursor the newest.
struct ArchiveRead {
    std::uint16_t kind = 0;
    std::optional<std::string> agent;
    std::optional<std::int64_t> before;

    friend bool operator==(const ArchiveRead&, const ArchiveRead&) = default;

    static constexpr auto json_description =
        json::record("Read", json::field("kind", &ArchiveRead::kind),
                     json::field("agent", &ArchiveRead::agent), json::field("before", &ArchiveRead::before))
            .refuse_unknown_keys();
};

// No kind clears every kind.
struct ArchiveClear {
    std::optional<std::uint16_t> kind;

    friend bool operator==(const ArchiveClear&, const ArchiveClear&) = default;

    static constexpr auto json_description =
        json::record("Clear", json::field("kind", &ArchiveClear::kind)).refuse_unknown_keys();
};

struct ArchiveIngest {
    crypto::AgentEvent event;
    // The archive revision the interface last saw.
    std::int64_t revision = 0;

    friend bool operator==(const ArchiveIngest&, const ArchiveIngest&) = default;

    static constexpr auto json_description =
        json::record("Ingest", json::field("event", &ArchiveIngest::event),
                     json::field("revision", &ArchiveIngest::revision))
            .refuse_unknown_keys();
};

using ArchiveRequest =
    std::variant<ArchiveSettings, ArchiveConfigure, ArchiveRead, ArchiveClear, ArchiveIngest>;

constexpr auto json_description(json::Type<ArchiveRequest>) {
    return json::tagged<ArchiveRequest>(
        "Request", "action", json::variant<ArchiveSettings>("settings"),
        json::variant<ArchiveConfigure>("configure"), json::variant<ArchiveRead>("read"),
        json::variant<ArchiveClear>("clear"), json::variant<ArchiveIngest>("ingest"));
}

std::expected<ArchiveRequest, std::string> read_archive_request(const nlohmann::json& value);

}  // namespace zuvo::app::records
