// Any bytes read as a stored agent event: refused, or read into an event whose stored form
// reads back to the same event and the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/crypto/agent_event.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto event = zuvo::crypto::read_stored_agent_event(text);
    if (!event) {
        return 0;
    }
    std::string stored;
    zuvo::crypto::encode_agent_event(*event, stored);
    const auto again = zuvo::crypto::read_stored_agent_event(stored);
    if (!again || !(*again == *event)) {
        std::abort();
    }
    std::string stored_again;
    zuvo::crypto::encode_agent_event(*again, stored_again);
    if (stored_again != stored) {
        std::abort();
    }
    return 0;
}
