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

std::string encode_kit_decode_result(const std::vector<KitDecodeEntry>& entries) {
    return json::write(entries);
}

}  // namespace zuvo::app::records
