#pragma once

#include <cstdint>
#include <string>

#include "core/json/describe.hpp"

namespace zuvo::app::archive {

// A partition's settings as the interface reads them; its keys are in byte order.
struct ArchiveSettingsAnswer {
    // The bytes of both subscriptions' events in the partition.
    std::int64_t bytes = 0;
    std::string location = "device";
    bool metrics = true;
    bool observer = true;
    std::uint32_t observer_days = 0;
    std::string path;
    std::int64_t revision = 0;

    friend bool operator==(const ArchiveSettingsAnswer&, const ArchiveSettingsAnswer&) = default;

    static constexpr auto json_description =
        json::record("ArchiveSettings", json::field("bytes", &ArchiveSettingsAnswer::bytes),
                     json::field("location", &ArchiveSettingsAnswer::location),
                     json::field("metrics", &ArchiveSettingsAnswer::metrics),
                     json::field("observer", &ArchiveSettingsAnswer::observer),
                     json::field("observerDays", &ArchiveSettingsAnswer::observer_days),
                     json::field("path", &ArchiveSettingsAnswer::path),
                     json::field("revision", &ArchiveSettingsAnswer::revision));
};

// The settings answer as JSON text.
std::string encode_archive_settings(const ArchiveSettingsAnswer& settings);

}  // namespace zuvo::app::archive
