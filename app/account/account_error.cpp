/*
 * Turns the code of a failed account request into the one sentence the person reads. Codes and
 * texts sit in a table fixed at compile time, and the lookup walks it from the top and returns a
 * copy of the matching text. Codes that are also made on the device are taken from shared
 * constants, so both sides keep one spelling. A code without a row gets a general sentence, so the
 * caller has no failure to handle.
 */
#include "app/account/account_error.hpp"

#include <array>
#include <utility>

namespace zuvo::app::account {
namespace {

constexpr std::string_view check_it_text = "That didn't look right. Check it and try again.";

// One row per code: the lookup stops at the first match, so a second row for the same code would
// never be read.
constexpr auto error_texts = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"forbidden", "You don't have permission to do that."},
    {"not_found", "That no longer exists."},
    {"slug_taken", "That address is taken. Choose another."},
    {unreachable_code, "Zuvo couldn't reach the account service. Check your connection and try again."},
    {"rate_limited", "Too many attempts. Wait a moment and try again."},
    {unauthorized_code, sign_in_again_text},
    {"invalid_slug", "Use 3 to 40 lowercase letters, numbers or hyphens."},
    {"invalid_role", check_it_text},
    {unconfigured_code, "This copy of Zuvo has no account service configured."},
    {"invalid_email", "Enter a valid e-mail address."},
    {"weak_password", "Use a password with at least 10 characters."},
    {"invalid_token", "This link or code is no longer valid. Ask for a new one."},
    {"slug_reserved", "That address is reserved. Choose another."},
    {"account_exists", "You already have an account. Sign in instead."},
    {"invalid_request", check_it_text},
    {"account_disabled", "This account has been turned off. Contact whoever runs your Zuvo."},
    {email_not_verified_code, "Check your e-mail to finish creating your account."},
    {"invalid_credentials", "Wrong e-mail or password."},
    {"mail_delivery_failed", "The invitation e-mail could not be sent. Try again."},
    {"invitation_not_pending", "This invitation is no longer pending."},
    {"community_limit_reached", "You've reached the number of zuvos one account can create."},
    {"community_creation_disabled", "Creating zuvos is turned off on this server."},
});

}  // namespace

std::string account_error_message(const AccountErrorCode& code) {
    for (const auto& [known, text] : error_texts) {
        // Case and spaces count: "Forbidden" finds no row and ends in the general sentence.
        if (code == known) {
            return std::string(text);
        }
    }
    return std::string(something_went_wrong_text);
}

}  // namespace zuvo::app::account
