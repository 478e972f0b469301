/*
 * Writes HTTP answers and upload progress as JSON text, while decoded kit entries become a JSON
 * value for the caller to pass on.
 */
#include "app/records/relay_results.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::string encode_relay_http_result(const RelayResponse& response) {
    return json::write(response);
}

std::string encode_host_http_result(const HostResponse& response) {
    return json::write(response);
}

std::string encode_upload_progress(const UploadProgress& progress) {
    return json::write(progress);
}

nlohmann::json encode_kit_decode_result(std::vector<KitDecodeEntry> entries) {
    // Starting from an explicit array makes an empty batch answer [] instead of null.
    nlohmann::json answer = nlohmann::json::array();
    // The non-const reference lets the moves below empty the entries, which this function owns.
    for (KitDecodeEntry& entry : entries) {
        nlohmann::json object = nlohmann::json::object();
        object["eventId"] = std::move(entry.event_id);
        object["record"] = std::move(entry.record);
        answer.push_back(std::move(object));
    }
    return answer;
}

}  // namespace zuvo::app::records
