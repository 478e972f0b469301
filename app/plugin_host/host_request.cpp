/*
 * Carries one plugin request from the page's record to an answer or an error text.
 * plugin_host_request_run settles the time limit and the request rules before its deadline starts,
 * then runs host_request_send against that deadline. host_request_send awaits the plugin's grants,
 * tests the origin, and only then builds a client and hands it to host_response_read.
 */
#include "app/plugin_host/host_request.hpp"

#include "app/plugin_host/host_response_read.hpp"
#include "platform/cancellation.hpp"

namespace zuvo::app::plugin_host {
namespace {

std::expected<std::chrono::milliseconds, std::string> request_limit(
    const std::optional<std::uint64_t>& timeout_ms) {
    if (!timeout_ms) {
        return host_request_default_limit;
    }
    // Compared while still unsigned, before the value becomes a signed duration, so a huge count
    // cannot turn into a negative limit: 0 and 180001 are refused, 1 and 180000 pass.
    if (*timeout_ms < 1 || *timeout_ms > static_cast<std::uint64_t>(host_request_longest_limit.count())) {
        return std::unexpected(std::string(host_request_timeout_range_text));
    }
    return std::chrono::milliseconds(*timeout_ms);
}

}  // namespace

platform::Task<std::expected<records::HostResponse, std::string>> host_request_send(
    HostExchange exchange, ValidatedHostRequest request, std::chrono::milliseconds limit) {
    auto lookup = exchange.lookup();
    auto grants = co_await std::move(lookup);
    if (!grants) {
        co_return std::unexpected(std::string(host_request_unavailable_text));
    }
    if (!host_origin_declared(*grants, request.url)) {
        co_return std::unexpected(std::string(host_request_origin_not_declared_text));
    }
    auto client = platform::net::HttpClient::create(
        host_request_client_options(limit, std::move(exchange.authority_pem)));
    if (!client) {
        co_return std::unexpected(std::string(host_request_client_unavailable_text));
    }
    platform::net::HttpRequest http;
    http.method = std::move(request.method);
    http.url = request.url.href();
    for (auto& [name, value] : request.headers) {
        http.headers.push_back({name, std::move(value)});
    }
    http.body = std::move(request.body);
    // The time the lookup took is not subtracted here: with a limit of 30000 ms and a lookup of
    // 5000 ms, the caller's deadline leaves 25000 ms for the exchange.
    http.total_timeout = limit;
    co_return co_await host_response_read(std::move(*client), std::move(http));
}

platform::Task<std::expected<records::HostResponse, std::string>> plugin_host_request_run(
    HostExchange exchange, records::HostRequest request) {
    const auto limit = request_limit(request.timeout_ms);
    if (!limit) {
        co_return std::unexpected(limit.error());
    }
    auto validated = host_request_validate(request.url, request.method, request.headers, request.body);
    if (!validated) {
        co_return std::unexpected(std::move(validated.error()));
    }
    // Read before `exchange` is moved into the send; the clock must outlive the call.
    platform::Clock& clock = *exchange.clock;
    const auto deadline = clock.now() + *limit;
    auto send = host_request_send(std::move(exchange), std::move(*validated), *limit);
    auto answered = co_await platform::run_until(std::move(send), platform::CancelSignal(), clock, deadline);
    if (!answered) {
        co_return std::unexpected(std::string(host_request_timed_out_text));
    }
    co_return std::move(*answered);
}

}  // namespace zuvo::app::plugin_host
