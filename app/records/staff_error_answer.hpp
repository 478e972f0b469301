#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/records/uuid_text_field.hpp"
#include "core/json/describe.hpp"

// The body of a failed answer of a community relay's staff API. Both records refuse unknown
// keys; a body that does not read carries no error record.
namespace zuvo::app::records {

struct ErrorBody {
    // The relay's machine-readable code and its text for a person.
    std::string code;
    std::string message;
    UuidText request_id;

    friend bool operator==(const ErrorBody&, const ErrorBody&) = default;

    static constexpr auto json_description = json::record("ErrorBody", json::field("code", &ErrorBody::code),
                                                          json::field("message", &ErrorBody::message),
                                                          json::field("requestId", &ErrorBody::request_id))
                                                 .refuse_unknown_keys();
};

struct Envelope {
    ErrorBody error;

    friend bool operator==(const Envelope&, const Envelope&) = default;

    static constexpr auto json_description =
        json::record("Envelope", json::field("error", &Envelope::error)).refuse_unknown_keys();
};

std::expected<Envelope, std::string> read_staff_error_envelope(std::string_view text);

}  // namespace zuvo::app::records
