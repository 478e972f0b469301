/*
 * Describes a plugin's manifest as records whose JSON form is declared beside the fields. Manifest
 * refuses unknown keys while the nested Discovery tolerates them. What is omitted on writing also
 * shapes the artifact bytes that a revision digests, so changing it changes revisions.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "plugin-manager/records/host_grants.hpp"

namespace zuvo::plugin_manager::records {

// Where a plugin is listed. Unknown keys are skipped (and may repeat), so newer catalog hints do
// not make an older manifest unreadable.
struct Discovery {
    std::optional<std::string> category;
    std::vector<std::string> tags;

    friend bool operator==(const Discovery&, const Discovery&) = default;

    static constexpr auto json_description = json::record(
        "Discovery", json::field("category", &Discovery::category).defaulted().omitted_when_absent(),
        json::field("tags", &Discovery::tags).defaulted().omitted_when_empty());
};

struct Manifest {
    std::string id;
    std::string name;
    // The key is required when reading; 0 is just the value before a read.
    std::uint32_t api_version = 0;
    std::optional<std::string> description;
    // An absent block and a present but empty one are different values and compare unequal.
    std::optional<Discovery> discovery;
    std::optional<HostGrants> host;

    friend bool operator==(const Manifest&, const Manifest&) = default;

    static constexpr auto json_description =
        json::record("Manifest", json::field("id", &Manifest::id), json::field("name", &Manifest::name),
                     json::field("apiVersion", &Manifest::api_version),
                     json::field("description", &Manifest::description).defaulted().omitted_when_absent(),
                     json::field("discovery", &Manifest::discovery).defaulted().omitted_when_absent(),
                     json::field("host", &Manifest::host).defaulted().omitted_when_absent())
            .refuse_unknown_keys();
};

}  // namespace zuvo::plugin_manager::records
