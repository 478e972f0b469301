#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/identity/identity_host.hpp"

namespace zuvo::app::relay::kits {

inline constexpr std::uint16_t kit_event_kind = 30078;

// Who opens a kit event: how its sealed content opens (the plaintext, or the text of why not)
// and the viewer's public key. The identity's own steps, or the keys of a batch formed once.
struct KitViewer {
    std::function<std::expected<std::string, std::string>(const std::string& content)> open;
    std::function<std::expected<std::string, std::string>()> public_key;
};

// Opens one kit event for the viewer: a kind 30078 event whose content (at most 65,536 bytes)
// opens to a record of at most 49,152 bytes that meets its rules for this community and whose
// tags are exactly its own. A team text, a team payload chunk or a portable team must be the
// viewer's own ("Portable team belongs to another viewer"). Gives the record.
std::expected<nlohmann::json, std::string> open_kit_event(const nlohmann::json& event,
                                                          std::string_view community,
                                                          const KitViewer& viewer);

// `open_kit_event` as the signed-in person: a kind 30078 event whose content (at most 65,536
// bytes) opens to a record of at most 49,152 bytes that meets its rules for this community and
// whose tags are exactly its own. A team text, a team payload chunk or a portable team must be
// the person's own ("Portable team belongs to another viewer"). Gives the record. Each identity
// step takes the lock on its own: run it on the blocking pool.
std::expected<nlohmann::json, std::string> kit_record_event(const nlohmann::json& event,
                                                            std::string_view community,
                                                            const identity::IdentityHost& host);

}  // namespace zuvo::app::relay::kits
