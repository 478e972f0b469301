#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/shell/minisign.hpp"

// An update feed's signature and the key setting are outside input: any bytes are either refused
// or read, and a signature that reads can be checked (and fails) against a key that reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto signature = zuvo::platform::shell::parse_minisign_signature(text);
    const auto key = zuvo::platform::shell::parse_minisign_public_key(text);
    if (signature && key) {
        // A file cannot carry a valid signature of itself made by the key it also is.
        if (zuvo::platform::shell::verify_minisign(std::span(data, size), *signature, *key)) {
            std::abort();
        }
    }
    if (signature) {
        (void)zuvo::platform::shell::verify_minisign({}, *signature,
                                                     zuvo::platform::shell::MinisignPublicKey{});
    }
    return 0;
}
