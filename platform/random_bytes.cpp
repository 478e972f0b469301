/*
 * Draws random bytes from the kernel and shapes them into secrets, UUIDs and text. Every function
 * here gets its bytes through fill_random_bytes, which reports success only once the whole buffer
 * is filled. The others pass its error on, so a caller never receives a partly filled result.
 */
#include "platform/random_bytes.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "core/text/uuid_text.hpp"
#include "platform/os_error.hpp"

namespace zuvo::platform {

std::expected<void, std::error_code> fill_random_bytes(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // One call may deliver fewer bytes than asked for, so each round requests only the rest,
        // starting behind what is already filled.
        const auto result = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (result < 0) {
            // A signal interrupted the call before it delivered anything; the same range is
            // requested again.
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        filled += static_cast<std::size_t>(result);
    }
    return {};
}

std::expected<SecretBytes, std::error_code> random_secret(std::size_t size) {
    SecretBytes secret(size);
    if (auto filled = fill_random_bytes(secret.mutable_bytes()); !filled) {
        return std::unexpected(filled.error());
    }
    return secret;
}

std::expected<std::string, std::error_code> random_uuid_version4() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = fill_random_bytes(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    return text::format_uuid_version4(bytes);
}

std::expected<std::string, std::error_code> random_letters_and_digits(std::size_t count) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // 248 is the largest multiple of 62 below 256: bytes above it are drawn again so that every
    // character is equally likely.
    constexpr unsigned accepted_limit = 248;
    std::string letters;
    letters.reserve(count);
    std::uint8_t batch[64];
    while (letters.size() < count) {
        if (auto filled = fill_random_bytes(batch); !filled) {
            return std::unexpected(filled.error());
        }
        for (const auto byte : batch) {
            // Byte 247 gives 247 % 62 = 61, the last character, '9'. Bytes 248 to 255 would wrap
            // round to 'A' to 'H' and make those eight likelier. The size check drops what is left
            // of a batch once `count` is reached.
            if (byte < accepted_limit && letters.size() < count) {
                letters.push_back(alphabet[byte % alphabet.size()]);
            }
        }
    }
    return letters;
}

}  // namespace zuvo::platform
