#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/admin_failure.hpp"

// The shapes of a staff call's failure, by what is known of the call's fate.
namespace zuvo::app::relay_admin {

// Nothing left the device: category notSent, no status or code, only `notSent` set.
records::AdminFailure local_admin_failure(std::string_view message);

// The staff API answered with `status`; `authLost` follows from 401 and 403.
struct AnswerFailure {
    records::Category category;
    std::uint16_t status;
    std::string message;
    std::optional<std::string> code;
    bool body_complete = false;
    bool body_empty = false;
};
records::AdminFailure answer_admin_failure(AnswerFailure answer);

// The request may or may not have arrived: ambiguous, no status or code, every flag false.
records::AdminFailure unconfirmed_admin_failure(std::string_view message);

}  // namespace zuvo::app::relay_admin
