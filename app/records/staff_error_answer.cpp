/*
 * Parses error-answer text directly into an Envelope, returning the reader's failure text
 * unchanged.
 */
#include "app/records/staff_error_answer.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::expected<Envelope, std::string> read_staff_error_envelope(std::string_view text) {
    return json::read_text<Envelope>(text);
}

}  // namespace zuvo::app::records
