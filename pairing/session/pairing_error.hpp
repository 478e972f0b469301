#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace zuvo::pairing {

// Why a session step refused. Internal: the desktop never shows it; the adapters turn it into a
// fixed text for the person or ignore the event.
struct PairingError {
    enum class Kind : std::uint8_t {
        Expired,
        Unexpected,  // `expected` and `got`
        SessionMismatch,
        NotReady,
        ProtocolViolation,  // `expected` holds the text
        Nip44Failed,        // `expected` holds the library's text
        JsonFailed,         // `expected` holds the reader's text
        CryptoFailed,       // `expected` holds the library's text
    };

    Kind kind = Kind::Expired;
    std::string expected;
    std::string got;

    static PairingError expired() { return {Kind::Expired, {}, {}}; }
    static PairingError unexpected(std::string expected, std::string got) {
        return {Kind::Unexpected, std::move(expected), std::move(got)};
    }
    static PairingError session_mismatch() { return {Kind::SessionMismatch, {}, {}}; }
    static PairingError not_ready() { return {Kind::NotReady, {}, {}}; }
    static PairingError protocol_violation(std::string text) {
        return {Kind::ProtocolViolation, std::move(text), {}};
    }
    static PairingError nip44_failed(std::string text) { return {Kind::Nip44Failed, std::move(text), {}}; }
    static PairingError json_failed(std::string text) { return {Kind::JsonFailed, std::move(text), {}}; }
    static PairingError crypto_failed(std::string text) { return {Kind::CryptoFailed, std::move(text), {}}; }

    friend bool operator==(const PairingError&, const PairingError&) = default;
};

template <class T>
using PairingResult = std::expected<T, PairingError>;

}  // namespace zuvo::pairing
