#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/identity/identity_host.hpp"
#include "app/records/relay_command_records.hpp"
#include "core/crypto/event.hpp"

namespace zuvo::app::identity {

// The person's private records on community relays: kind 30078 events whose content is
// NIP-44-sealed to the person's own key. Each body below runs as one step under the identity
// lock (see IdentityHost: call them on the blocking pool).

// The sidebar preference records as one object from preference key to its decrypted JSON value;
// the first record that fails fails the whole batch.
std::expected<nlohmann::json, std::string> identity_decode_sidebar(const IdentityHost& host,
                                                                   const std::vector<nlohmann::json>& events);

// Checks a read-state blob and answers it in its checked form, or the text of why not. The
// blob's rules belong to the read-state commands, which hand their check over.
using ReadStateBlobCheck = std::function<std::expected<nlohmann::json, std::string>(const nlohmann::json&)>;

// One {"eventId", "blob"} object per read-state event, in input order.
std::expected<nlohmann::json, std::string> identity_decode_read_state(
    const IdentityHost& host, const std::vector<nlohmann::json>& events,
    const ReadStateBlobCheck& check_blob);

using IdentityClock = std::function<std::chrono::system_clock::time_point()>;

// A new read-state record for the slot, sealed to the person and signed; the intent's time must
// lie within 60 seconds of `clock`, which is read inside the step once the lock is held, so a
// long wait for the lock does not judge the intent against a time from before it.
std::expected<crypto::SignedEvent, std::string> identity_sign_read_state(
    const IdentityHost& host, const records::ReadStateIntent& intent, const IdentityClock& clock,
    const ReadStateBlobCheck& check_blob);

}  // namespace zuvo::app::identity
