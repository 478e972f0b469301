// Any JSON text as a control message of the relay: the roster stays a map of at most 256 peers
// with 64-digit keys, and a refused message leaves it exactly as it was.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio-client/huddle_roster.hpp"
#include "core/json/parse.hpp"
#include "core/text/hex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = zuvo::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!message) {
        return 0;
    }
    const zuvo::audio_client::RosterMap start{{1, std::string(64, 'a')}, {200, std::string(64, 'B')}};
    zuvo::audio_client::RosterMap roster = start;
    const auto applied = zuvo::audio_client::read_huddle_relay_message(roster, *message);
    if ((!applied || !*applied) && roster != start) {
        std::abort();
    }
    for (const auto& [index, key] : roster) {
        if (key.size() != 64) {
            std::abort();
        }
        for (const char digit : key) {
            if (zuvo::text::hex_digit_value(digit) < 0) {
                std::abort();
            }
        }
    }
    return 0;
}
