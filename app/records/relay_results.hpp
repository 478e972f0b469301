#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/describe.hpp"

namespace zuvo::app::records {

// The answer of an authenticated relay request as the interface receives it. `headers` holds
// only the kept answer headers, lower-case names, written in ascending byte order.
struct RelayResponse {
    std::uint16_t status = 0;
    std::map<std::string, std::string> headers;
    std::string body;

    friend bool operator==(const RelayResponse&, const RelayResponse&) = default;

    static constexpr auto json_description = json::record(
        "RelayResponse", json::field("status", &RelayResponse::status),
        json::field("headers", &RelayResponse::headers), json::field("body", &RelayResponse::body));
};

// The answer of a plugin's HTTP request or upload made by the host: the same form as a relay
// answer, kept a type of its own so that neither can stand in for the other.
struct HostResponse {
    std::uint16_t status = 0;
    std::map<std::string, std::string> headers;
    std::string body;

    friend bool operator==(const HostResponse&, const HostResponse&) = default;

    static constexpr auto json_description = json::record(
        "HostResponse", json::field("status", &HostResponse::status),
        json::field("headers", &HostResponse::headers), json::field("body", &HostResponse::body));
};

// Sent on an upload's progress channel while a spool file streams to the relay.
struct UploadProgress {
    std::uint64_t sent = 0;
    std::uint64_t total = 0;

    friend bool operator==(const UploadProgress&, const UploadProgress&) = default;

    static constexpr auto json_description =
        json::record("UploadProgress", json::field("sent", &UploadProgress::sent),
                     json::field("total", &UploadProgress::total));
};

// One opened kit event of `relay_kit_decode`: the event's id and its record, as it was sealed.
struct KitDecodeEntry {
    std::string event_id;
    nlohmann::json record;
};

std::string encode_relay_http_result(const RelayResponse& response);
std::string encode_host_http_result(const HostResponse& response);
std::string encode_upload_progress(const UploadProgress& progress);
// The answer of `relay_kit_decode`: [{"eventId", "record"}] in input order, each record moved in
// unchanged. It is handed to the dispatcher as a value rather than as text, since records of a
// batch may take a megabyte and writing them twice would double the decode's own work.
nlohmann::json encode_kit_decode_result(std::vector<KitDecodeEntry> entries);

}  // namespace zuvo::app::records
