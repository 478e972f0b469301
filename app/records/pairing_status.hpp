#pragma once

#include <string>
#include <variant>

#include "core/json/describe.hpp"

// Where a phone pairing stands, as `pairing_status` and `pairing_cancel` answer it. Phases without
// anything to show are the tag alone.
namespace zuvo::app::records {

struct PairingConnecting {
    friend bool operator==(const PairingConnecting&, const PairingConnecting&) = default;
    static constexpr auto json_description = json::record<PairingConnecting>("PairingConnecting");
};

// The link for the phone to scan, as an SVG picture and as the link itself.
struct PairingQr {
    std::string svg;
    std::string uri;

    friend bool operator==(const PairingQr&, const PairingQr&) = default;

    static constexpr auto json_description =
        json::record("PairingQr", json::field("svg", &PairingQr::svg), json::field("uri", &PairingQr::uri));
};

// The code both screens show; `codeEntry` when the person types it in rather than compares it.
struct PairingCode {
    std::string code;
    bool code_entry = false;

    friend bool operator==(const PairingCode&, const PairingCode&) = default;

    static constexpr auto json_description =
        json::record("PairingCode", json::field("code", &PairingCode::code),
                     json::field("codeEntry", &PairingCode::code_entry));
};

struct PairingTransferring {
    friend bool operator==(const PairingTransferring&, const PairingTransferring&) = default;
    static constexpr auto json_description = json::record<PairingTransferring>("PairingTransferring");
};

struct PairingComplete {
    friend bool operator==(const PairingComplete&, const PairingComplete&) = default;
    static constexpr auto json_description = json::record<PairingComplete>("PairingComplete");
};

struct PairingExpired {
    friend bool operator==(const PairingExpired&, const PairingExpired&) = default;
    static constexpr auto json_description = json::record<PairingExpired>("PairingExpired");
};

// The phone may or may not have received the account.
struct PairingUncertain {
    friend bool operator==(const PairingUncertain&, const PairingUncertain&) = default;
    static constexpr auto json_description = json::record<PairingUncertain>("PairingUncertain");
};

struct PairingError {
    std::string message;

    friend bool operator==(const PairingError&, const PairingError&) = default;

    static constexpr auto json_description =
        json::record("PairingError", json::field("message", &PairingError::message));
};

struct PairingCancelled {
    friend bool operator==(const PairingCancelled&, const PairingCancelled&) = default;
    static constexpr auto json_description = json::record<PairingCancelled>("PairingCancelled");
};

using PairingStatus =
    std::variant<PairingConnecting, PairingQr, PairingCode, PairingTransferring, PairingComplete,
                 PairingExpired, PairingUncertain, PairingError, PairingCancelled>;

constexpr auto json_description(json::Type<PairingStatus>) {
    return json::tagged<PairingStatus>(
        "PairingStatus", "phase", json::variant<PairingConnecting>("connecting"),
        json::variant<PairingQr>("qr"), json::variant<PairingCode>("code"),
        json::variant<PairingTransferring>("transferring"), json::variant<PairingComplete>("complete"),
        json::variant<PairingExpired>("expired"), json::variant<PairingUncertain>("uncertain"),
        json::variant<PairingError>("error"), json::variant<PairingCancelled>("cancelled"));
}

// The phase first, then the phase's own keys.
std::string encode_pairing_view(const PairingStatus& status);

}  // namespace zuvo::app::records
