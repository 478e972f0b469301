// Any bytes as a pairing message: what the reader accepts writes a text that reads back to the
// same message and writes the same text again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pairing/messages/pairing_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message =
        zuvo::pairing::decode_pairing_message(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!message) {
        return 0;
    }
    const std::string written = zuvo::pairing::encode_pairing_message(*message);
    const auto again = zuvo::pairing::decode_pairing_message(written);
    if (!again || *again != *message || zuvo::pairing::encode_pairing_message(*again) != written) {
        std::abort();
    }
    return 0;
}
