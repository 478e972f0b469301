#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/describe.hpp"

namespace zuvo::app::records {

// A community that an older installation kept; the older form may lack the key it signed in with.
struct LegacyCommunity {
    std::string relay_url;
    std::optional<std::string> pubkey;

    friend bool operator==(const LegacyCommunity&, const LegacyCommunity&) = default;

    static constexpr auto json_description =
        json::record("LegacyCommunity", json::field("relayUrl", &LegacyCommunity::relay_url),
                     json::field("pubkey", &LegacyCommunity::pubkey).omitted_when_absent());
};

// The answer of `legacy_communities`: a JSON array, `[]` when there are none.
std::string encode_legacy_communities(const std::vector<LegacyCommunity>& communities);

}  // namespace zuvo::app::records
