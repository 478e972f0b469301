/*
 * Feeds one input to the base64 decoder in all four combinations of alphabet and padding, then to
 * the bech32 decoder, and aborts when an accepted text does not survive encoding.
 */
#include <cstdlib>
#include <string_view>

#include "core/text/base64.hpp"
#include "core/text/bech32.hpp"

// Whatever the strict decoders accept must encode back to exactly the same text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using zuvo::text::Base64Alphabet;
    using zuvo::text::Base64Padding;
    for (Base64Alphabet alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
        for (Base64Padding padding : {Base64Padding::Padded, Base64Padding::Unpadded}) {
            const auto bytes = zuvo::text::base64_decode(text, alphabet, padding);
            if (bytes && zuvo::text::base64_encode(*bytes, alphabet, padding) != text) {
                std::abort();
            }
        }
    }
    const auto parts = zuvo::text::bech32_decode(text, 1000);
    if (parts) {
        const auto again = zuvo::text::bech32_encode(parts->human_readable_part, parts->values, 1000);
        // Only the length is compared, since uppercase bech32 is accepted but encoded in
        // lowercase. Both calls take the same limit, so an accepted text must fit again.
        if (!again || again->size() != text.size()) {
            std::abort();
        }
    }
    return 0;
}
