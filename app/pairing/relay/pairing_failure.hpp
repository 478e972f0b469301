#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zuvo::app::pairing {

// How a pairing ended when it did not end well.
struct PairingFailure {
    enum class Kind : std::uint8_t {
        // The QR code's time ran out.
        Expired,
        // The relay connection broke or the relay refused something: once the account was on
        // its way, nobody knows whether the phone kept it.
        Interrupted,
        // The pairing itself failed, and both ends know it.
        Failed,
    };
    Kind kind = Kind::Failed;
    std::string text;

    static PairingFailure interrupted(std::string_view text) {
        return {Kind::Interrupted, std::string(text)};
    }
    static PairingFailure failed(std::string_view text) { return {Kind::Failed, std::string(text)}; }

    friend bool operator==(const PairingFailure&, const PairingFailure&) = default;
};

// Success, or how it failed.
using PairingEnding = std::expected<void, PairingFailure>;

}  // namespace zuvo::app::pairing
