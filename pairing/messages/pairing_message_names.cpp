/*
 * Looks wire names up by position: the variant's index or the enumerator's value is the table
 * index, so reordering alternatives or enumerators requires reordering the tables.
 */
#include "pairing/messages/pairing_message.hpp"
#include "pairing/messages/wire_names.hpp"

namespace zuvo::pairing {

std::string_view message_type_name(const PairingMessage& message) {
    return message_type_names[message.index()];
}

std::string_view payload_type_name(PayloadType type) {
    return payload_type_names[static_cast<std::size_t>(type)];
}

std::string_view abort_reason_name(AbortReason reason) {
    return abort_reason_names[static_cast<std::size_t>(reason)];
}

}  // namespace zuvo::pairing
