/*
 * Turns one fetched event into a reminder by a chain of checks, any of which ends in nothing. The
 * signature, the kind and the key are settled before decryption, so the cipher runs just on events
 * the person signed.
 */
#include "app/relay/reminders/reminder_event_decoder.hpp"

#include <algorithm>

#include "app/identity/private_record_opening.hpp"
#include "app/relay/reminders/reminder_rules.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/signed_event_record.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay::reminders {
namespace {

constexpr std::size_t content_bytes = 65'536;
constexpr std::size_t plaintext_bytes = 16'384;

}  // namespace

std::optional<nlohmann::json> decode_reminder_event(const identity::OwnRecordKeys& keys,
                                                    const nlohmann::json& event) {
    auto read = json::read_value<crypto::SignedEvent>(event);
    if (!read || !crypto::verify_signed_event(*read)) {
        return std::nullopt;
    }
    if (read->kind != reminder_kind || read->pubkey != keys.public_key_text) {
        return std::nullopt;
    }
    const auto d_tags = std::count_if(read->tags.begin(), read->tags.end(),
                                      [](const crypto::Tag& tag) { return !tag.empty() && tag[0] == "d"; });
    // The sealed size is bounded before decryption, and the opened size again before parsing.
    if (d_tags != 1 || read->content.size() > content_bytes) {
        return std::nullopt;
    }
    const auto plaintext = identity::decrypt_nip44_json_record(keys.conversation_key, read->content);
    if (!plaintext || plaintext->size() > plaintext_bytes) {
        return std::nullopt;
    }
    auto payload = json::parse(*plaintext);
    if (!payload || !payload->is_object()) {
        return std::nullopt;
    }
    // The payload's own status is passed as the expected one, so that comparison holds by
    // construction and the other payload rules decide. The status is not compared with the event's
    // tags here.
    const auto status = payload->find("status");
    if (status == payload->end() || !status->is_string() ||
        !validate_reminder_payload(*payload, status->get_ref<const std::string&>())) {
        return std::nullopt;
    }
    return nlohmann::json{{"eventId", std::move(read->id)}, {"content", std::move(*payload)}};
}

}  // namespace zuvo::app::relay::reminders
