/*
 * Decides whether a failed answer's body may speak for the relay: the envelope must parse, its
 * code must be well formed, and for 401 and 403 the code must agree with the status.
 */
#include "app/relay_admin/admin_error.hpp"

#include <algorithm>

namespace zuvo::app::relay_admin {
namespace {

constexpr std::uint16_t unauthorized_status = 401;
constexpr std::uint16_t forbidden_status = 403;

bool is_error_code(std::string_view code) {
    return !code.empty() &&
           std::ranges::all_of(code, [](char byte) { return (byte >= 'a' && byte <= 'z') || byte == '_'; });
}

}  // namespace

std::optional<records::ErrorBody> parse_admin_error(std::uint16_t status, NostrChallenge challenge,
                                                    std::string_view body) {
    auto envelope = records::read_staff_error_envelope(body);
    if (!envelope || !is_error_code(envelope->error.code)) {
        return std::nullopt;
    }
    const std::string_view code = envelope->error.code;
    // Other statuses, such as 404 or 500, accept any well-formed code.
    if (status == unauthorized_status && (challenge != NostrChallenge::Present || code != "unauthorized")) {
        return std::nullopt;
    }
    if (status == forbidden_status && code != "forbidden") {
        return std::nullopt;
    }
    // `code` views a string inside the envelope, so the error is moved out only after the last
    // comparison.
    return std::move(envelope->error);
}

}  // namespace zuvo::app::relay_admin
