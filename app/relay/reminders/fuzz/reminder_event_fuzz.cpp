// Any JSON text as a fetched reminder event: nothing, or an {"eventId", "content"} whose content
// meets the payload rules under its own status; never a crash or another shape.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/relay/reminders/reminder_event_decoder.hpp"
#include "app/relay/reminders/reminder_rules.hpp"
#include "core/json/parse.hpp"
#include "core/secret.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zuvo::SecretBytes secret_key(std::string(32, '\x51'));
    static const std::string public_key_text(64, 'a');
    static const std::array<std::uint8_t, 32> conversation_key{};
    const auto event = zuvo::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!event) {
        return 0;
    }
    const zuvo::app::identity::OwnRecordKeys keys{secret_key, public_key_text, conversation_key};
    const auto reminder = zuvo::app::relay::reminders::decode_reminder_event(keys, *event);
    if (!reminder) {
        return 0;
    }
    const auto& content = (*reminder)["content"];
    if (!reminder->contains("eventId") || !content.is_object() || !content["status"].is_string() ||
        !zuvo::app::relay::reminders::validate_reminder_payload(content,
                                                                content["status"].get<std::string>())) {
        std::abort();
    }
    return 0;
}
