// Any JSON event as one that reached the desktop's session: verification and opening answer a
// value or a refusal and never change the session, whatever the event holds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/crypto/signed_event_record.hpp"
#include "core/json/json.hpp"
#include "pairing/crypto/pairing_sealing.hpp"
#include "pairing/session/pairing_session.hpp"

namespace {

// The session key is 32 bytes of 0x01, so the seeds can be sealed to it.
class RepeatingSource final : public zuvo::crypto::RandomSource {
public:
    bool fill(std::span<std::uint8_t> bytes) override {
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{1});
        return true;
    }
};

zuvo::pairing::PairingSession& fuzzed_session() {
    static zuvo::platform::SteadyClock clock;
    static RepeatingSource random;
    static zuvo::pairing::PairingSession session =
        zuvo::pairing::pairing_session_new("wss://relay.zuvo.test",
                                           {&clock, [] { return std::uint64_t{0}; }, &random, &random})
            .value()
            .session;
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto event = zuvo::json::read_text<zuvo::crypto::SignedEvent>(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!event) {
        return 0;
    }
    const zuvo::pairing::PairingSession& session = fuzzed_session();
    static_cast<void>(zuvo::pairing::pairing_verify_peer_event(session, *event));
    const auto opened = zuvo::pairing::pairing_open_message(session, *event);
    if (opened && event->content.size() < zuvo::pairing::shortest_sealed_content) {
        std::abort();
    }
    if (session.state != zuvo::pairing::PairingSessionState::Waiting || !session.seen_event_ids.empty()) {
        std::abort();
    }
    return 0;
}
