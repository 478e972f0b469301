#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/google/google_host.hpp"
#include "app/records/google_results.hpp"

// Each agent's Google account record in the agent state store, under "zuvo.google." and the
// agent's key. Not secret: the refresh token lives in the credential store.
namespace zuvo::app::google {

// Writes the record (compact, without `sealed`), or removes it with none. The key must be 64
// lowercase hexadecimal characters; the store's failures keep their texts.
std::expected<void, std::string> google_save_account(const GoogleHost& host, std::string_view pubkey,
                                                     const std::optional<records::GoogleAccount>& account);

// The stored record; none when there is none or it cannot be read.
std::expected<std::optional<records::GoogleAccount>, std::string> google_load_account(
    const GoogleHost& host, std::string_view pubkey);

}  // namespace zuvo::app::google
