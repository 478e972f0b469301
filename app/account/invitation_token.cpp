/*
 * Lets only short texts of plain token bytes into a request path, and answers an error code for
 * the rest.
 */
#include "app/account/invitation_token.hpp"

#include <algorithm>

#include "core/text/white_space.hpp"

namespace zuvo::app::account {
namespace {

constexpr std::size_t longest_token = 128;

// Explicit ASCII ranges keep the test free of the locale; "%" fails it, so text already escaped is
// refused.
bool is_token_byte(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte == '-';
}

}  // namespace

std::expected<std::string, AccountErrorCode> invitation_id_in_path(std::string_view id) {
    if (id.empty() || id.size() > longest_token || !std::ranges::all_of(id, is_token_byte)) {
        return std::unexpected(AccountErrorCode(invalid_token_code));
    }
    return std::string(id);
}

std::expected<std::string, AccountErrorCode> invitation_token_in_path(std::string_view token) {
    return invitation_id_in_path(text::trim_unicode_white_space(token));
}

}  // namespace zuvo::app::account
