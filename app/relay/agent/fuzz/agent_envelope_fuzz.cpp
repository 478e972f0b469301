// The envelope check and the observer decoding over any JSON text read as an agent event. No
// input may crash them, and a frame that opens has passed the envelope check, is of an observer
// kind and answers the event's own id and author.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/relay/agent/agent_envelope.hpp"
#include "app/relay/agent/observer_event.hpp"
#include "core/crypto/keys.hpp"
#include "core/json/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace agent = zuvo::app::relay::agent;
    const auto value = zuvo::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) {
        return 0;
    }
    const auto event = zuvo::crypto::read_agent_event_value(*value);
    if (!event) {
        return 0;
    }
    static const std::vector<std::uint8_t> viewer_secret(32, 5);
    static const std::string viewer = zuvo::crypto::public_key_hex(viewer_secret).value();
    const bool sound = agent::check_agent_envelope(*event).has_value();
    const auto now =
        std::chrono::system_clock::time_point(std::chrono::seconds(event->created_at % 4'000'000'000));
    for (const bool replay : {false, true}) {
        const auto frame = agent::decode_agent_observer_event(viewer_secret, viewer, *event, replay, now);
        if (!frame) {
            continue;
        }
        if (!sound ||
            (event->kind != agent::observer_frame_kind && event->kind != agent::observer_archive_kind) ||
            (*frame)["id"] != event->id || (*frame)["agent"] != event->pubkey) {
            std::abort();
        }
    }
    return 0;
}
