/*
 * Pins down two pure functions of the account service: reading the configured origin, and turning
 * an error code into the sentence a user sees. Neither test needs a host or a relay. Both compare
 * whole strings, so a changed wording or a looser match shows up at once.
 */
#include <gtest/gtest.h>

#include "app/account/account_error.hpp"
#include "app/account/accounts_origin.hpp"

namespace zuvo::app::account {
namespace {

// Text that is no URL at all gets `invalid`; a URL that is more than an https origin gets `form`.
// Accepted origins come back normalised: lower case, no trailing slash, and the default port 443
// dropped while 8443 stays. Even an empty query or fragment, a lone "?" or "#", is refused.
TEST(AccountsOrigin, TheBuildSettingNamesAnHttpsOriginOrNothing) {
    const std::string form(accounts_origin_form_text);
    const std::string invalid(invalid_accounts_origin_text);
    struct Case {
        std::optional<std::string_view> setting;
        std::string answer;
    };
    const Case cases[] = {
        {std::nullopt, "none"},
        {"", "none"},
        {" \t\u00a0\n", "none"},
        {"  https://accounts.example.com/ \n", "https://accounts.example.com"},
        {"HTTPS://Accounts.Example.COM:443", "https://accounts.example.com"},
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"https://accounts.example.com/v1", form},
        {"http://accounts.example.com", form},
        {"https://user@accounts.example.com", form},
        {"https://:secret@accounts.example.com", form},
        {"https://accounts.example.com/?", form},
        {"https://accounts.example.com#", form},
        {"mailto:someone@example.com", form},
        {"accounts.example.com", invalid},
        {"https://exa mple.com", invalid},
    };
    for (const Case& entry : cases) {
        const auto origin = parse_accounts_origin(entry.setting);
        // Two layers are flattened: the outer one holds an error, the inner one is empty when
        // nothing is configured.
        const std::string answer = !origin ? origin.error() : (*origin ? **origin : "none");
        EXPECT_EQ(answer, entry.answer) << entry.setting.value_or("<no setting>");
    }
}

TEST(AccountErrorMessages, CodesAreMatchedExactly) {
    EXPECT_EQ(account_error_message("invalid_credentials"), "Wrong e-mail or password.");
    EXPECT_EQ(account_error_message("unreachable"),
              "Zuvo couldn't reach the account service. Check your connection and try again.");
    // Two codes that share one sentence.
    EXPECT_EQ(account_error_message("invalid_role"), account_error_message("invalid_request"));
    EXPECT_EQ(account_error_message("community_creation_disabled"),
              "Creating zuvos is turned off on this server.");
    // Other letter case or a trailing space makes a code unknown, and so does the empty code.
    for (const char* unknown : {"", "Invalid_Credentials", "UNAUTHORIZED", "unauthorized ", "teapot"}) {
        EXPECT_EQ(account_error_message(unknown), "Something went wrong. Try again.") << unknown;
    }
}

}  // namespace
}  // namespace zuvo::app::account
