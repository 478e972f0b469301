#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/identity/identity_host.hpp"
#include "app/identity/identity_texts.hpp"
#include "app/records/relay_command_records.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "app/relay/client/relay_response.hpp"

namespace zuvo::app::relay::private_records {

inline constexpr std::string_view unsupported_read_state_blob_error = "Unsupported read-state blob";
inline constexpr std::string_view invalid_read_state_event_error = identity::invalid_read_state_text;
inline constexpr std::size_t read_state_published_event_bytes = 65'536;

// The structure the core demands of a read-state blob: an object with `contexts` (an object of at
// most 10,000 members), `client_id` (1 to 64 characters) and the integer `v` 1, within 131,072
// bytes as compact JSON. Every refusal is `unsupported_read_state_blob_error`.
std::expected<void, std::string> validate_read_state_blob(const nlohmann::json& blob);

// `relay_sign_read_state`: the community must be a relay origin; then the identity job signs the
// intent, judged against `clock` as read inside the job. Blocks: run it on the blocking pool.
std::expected<nlohmann::json, std::string> sign_read_state_answer(const identity::IdentityHost& host,
                                                                  std::string_view community,
                                                                  const records::ReadStateIntent& intent,
                                                                  const RelayClock& clock);

// `relay_decode_read_state`: {"eventId", "blob"} per event; the first bad event fails them all.
// Blocks: run it on the blocking pool.
std::expected<nlohmann::json, std::string> decode_read_state_answer(
    const identity::IdentityHost& host, std::string_view community,
    const std::vector<nlohmann::json>& events);

// `relay_publish_read_state`: the event, exactly as received, is posted to the community's
// "/events" only when it is within 65,536 bytes and decodes as the signed-in person's valid
// read-state record; any HTTP status is an answer.
boost::asio::awaitable<std::expected<RelayResponse, std::string>> publish_read_state(
    RelayHttpClient& client, identity::IdentityHost host, boost::asio::any_io_executor blocking,
    std::string community, nlohmann::json event);

}  // namespace zuvo::app::relay::private_records
