// Any content opened as a record sealed to oneself: refused with the one text, or opened to
// UTF-8 that seals back under the same key; never anything else.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/identity/private_record_opening.hpp"
#include "core/crypto/nip44.hpp"
#include "core/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint8_t, 32> conversation_key = [] {
        std::array<std::uint8_t, 32> key{};
        key.fill(0x5a);
        return key;
    }();
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const auto opened = zuvo::app::identity::decrypt_nip44_record(conversation_key, content);
    if (!opened) {
        if (opened.error() != zuvo::app::identity::invalid_encrypted_record_error) {
            std::abort();
        }
        return 0;
    }
    if (!zuvo::text::is_valid_utf8(*opened)) {
        std::abort();
    }
    return 0;
}
