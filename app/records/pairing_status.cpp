/*
 * Writes the pairing phase as JSON text from its tagged description.
 */
#include "app/records/pairing_status.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::string encode_pairing_view(const PairingStatus& status) {
    return json::write(status);
}

}  // namespace zuvo::app::records
