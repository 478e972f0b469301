#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/secret.hpp"

namespace zuvo::pairing {

// What the two devices say to each other while they pair: one JSON object tagged by "type", the
// plaintext of a sealed event. The code typed on the phone and the account payload are secrets and
// stay in wiped buffers from the text they were read from to the text they are written into.

// Sent by the phone: it read the link (the session id proves it) and asks for a confirmation method.
struct Offer {
    std::string session_id;
    std::uint32_t version = 1;
    std::optional<std::string> confirmation;

    friend bool operator==(const Offer&, const Offer&) = default;
};

// Sent by the desktop: it shows a code for the person to type on the phone.
struct DesktopCode {
    friend bool operator==(const DesktopCode&, const DesktopCode&) = default;
};

struct CodeSubmit {
    SecretBytes code;
    std::string request_id;

    friend bool operator==(const CodeSubmit&, const CodeSubmit&) = default;
};

struct CodeRejected {
    std::string request_id;
    std::uint8_t remaining_attempts = 0;

    friend bool operator==(const CodeRejected&, const CodeRejected&) = default;
};

struct SasConfirm {
    std::string transcript_hash;

    friend bool operator==(const SasConfirm&, const SasConfirm&) = default;
};

enum class PayloadType : std::uint8_t { Nsec, Bunker, Connect, Custom };

struct Payload {
    PayloadType payload_type = PayloadType::Custom;
    SecretBytes payload;

    friend bool operator==(const Payload&, const Payload&) = default;
};

struct Complete {
    bool success = false;

    friend bool operator==(const Complete&, const Complete&) = default;
};

// Any text the reader does not know reads as `Unknown`.
enum class AbortReason : std::uint8_t { SasMismatch, UserDenied, Timeout, ProtocolError, Unknown };

struct Abort {
    AbortReason reason = AbortReason::Unknown;

    friend bool operator==(const Abort&, const Abort&) = default;
};

using PairingMessage =
    std::variant<Offer, DesktopCode, CodeSubmit, CodeRejected, SasConfirm, Payload, Complete, Abort>;

// The wire names of "type", of `PayloadType` and of `AbortReason`.
std::string_view message_type_name(const PairingMessage& message);
std::string_view payload_type_name(PayloadType type);
std::string_view abort_reason_name(AbortReason reason);

// The compact JSON text: the tag first, then the fields in their declared order, no white space; an
// absent confirmation is left out. The text is written into a buffer reserved large enough at the
// start, so no copy of a secret field is left behind by a reallocation; the caller wipes it.
std::string encode_pairing_message(const PairingMessage& message);

// Reads exactly one message; the error names the fault. The reader accepts only the object form
// the writer produces (fields as members beside "type"), not the positional array form nor
// enumeration values given as one-member objects, which no peer sends.
std::expected<PairingMessage, std::string> decode_pairing_message(std::string_view text);

}  // namespace zuvo::pairing
