#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/plugin_host/host_request_rules.hpp"
#include "app/records/plugin_host_requests.hpp"
#include "app/records/relay_results.hpp"
#include "platform/clock.hpp"
#include "platform/runtime.hpp"

// A plugin's HTTPS request to an origin its manifest declares, made by the core.
namespace zuvo::app::plugin_host {

inline constexpr std::chrono::milliseconds host_request_default_limit{30000};
inline constexpr std::chrono::milliseconds host_request_longest_limit{180000};
inline constexpr std::string_view host_request_timeout_range_text =
    "Host request timeout must be between 1 and 180000 milliseconds";
inline constexpr std::string_view host_request_unavailable_text = "Host request is unavailable";
inline constexpr std::string_view host_request_timed_out_text = "Host request timed out";

// The plugin's grants at the calling revision, looked up on the blocking pool.
using HostGrantsLookup =
    std::function<platform::Task<std::expected<plugin_manager::records::HostGrants, std::string>>()>;

// What a request or an upload needs beyond the page's record.
struct HostExchange {
    HostGrantsLookup lookup;
    // Trusted beside the system's store, for loopback test peers.
    std::optional<std::string> authority_pem;
    platform::Clock* clock = nullptr;
};

// The time-out first, then the request rules, then one deadline over the lookup and the exchange
// ("Host request timed out"). A failed lookup answers "Host request is unavailable", and an
// undeclared origin is refused before any connection.
platform::Task<std::expected<records::HostResponse, std::string>> plugin_host_request_run(
    HostExchange exchange, records::HostRequest request);

// The part under the deadline: the lookup, the origin test, a client of its own and the exchange.
platform::Task<std::expected<records::HostResponse, std::string>> host_request_send(
    HostExchange exchange, ValidatedHostRequest request, std::chrono::milliseconds limit);

}  // namespace zuvo::app::plugin_host
