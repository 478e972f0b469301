/*
 * Reads parsed JSON into the ArchiveRequest alternative its action names, or gives an error text.
 */
#include "app/records/archive_request.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::expected<ArchiveRequest, std::string> read_archive_request(const nlohmann::json& value) {
    return json::read_value<ArchiveRequest>(value);
}

}  // namespace zuvo::app::records
