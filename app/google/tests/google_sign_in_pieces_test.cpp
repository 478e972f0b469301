// The pure pieces of the loopback sign-in: the callback's reading, the answer page, Google's link
// with its PKCE challenge, and the scope check of a grant.
#include <gtest/gtest.h>

#include "app/google/google_authorization.hpp"
#include "app/google/google_callback.hpp"
#include "app/google/google_sign_in_callback.hpp"
#include "core/url/form_urlencoded.hpp"

namespace zuvo::app::google {
namespace {

// Flattens the result variant into one string, so a table row can check the kind and its payload
// in a single comparison. Whatever is neither a code, a refusal nor a not-found reads as "not this
// sign-in".
std::string described(const CallbackResult& result) {
    if (const auto* code = std::get_if<CallbackCode>(&result)) {
        return "code " + std::string(code->code.view());
    }
    if (const auto* refused = std::get_if<CallbackRefused>(&result)) {
        return "refused " + refused->message;
    }
    return std::holds_alternative<CallbackNotFound>(result) ? "not found" : "not this sign-in";
}

TEST(GoogleCallback, ReadsTheQueryAsFormPairsAndJudgesTheStateFirst) {
    const std::string state(43, 's');
    const std::string s = "state=" + state;
    // A hundred two-byte characters make 200 bytes. The expected refusal keeps the first 160
    // bytes, which are 80 whole characters, so the cut does not split one.
    std::string long_error;
    for (int index = 0; index < 100; ++index) {
        long_error += "\xC3\xA9";
    }
    // A repeated name takes its last value: a good state followed by "other" is turned away, while
    // "other" followed by the good state passes and the second code, b%2Fc+d, is read as "b/c d".
    // An error outranks a code in the same query, and an empty code counts the same as an absent
    // one.
    const struct {
        std::string path;
        std::optional<std::string> query;
        std::string expected;
    } cases[] = {
        {"/favicon.ico", s + "&code=c", "not found"},
        {"", s + "&code=c", "not found"},
        {"/", std::nullopt, "not this sign-in"},
        {"/", "", "not this sign-in"},
        {"/", "state=other&code=c", "not this sign-in"},
        {"/", "state=" + state.substr(1) + "&code=c", "not this sign-in"},
        {"/", s + "&state=other&code=c", "not this sign-in"},
        {"/", "state=other&" + s + "&code=a&code=b%2Fc+d", "code b/c d"},
        {"/", "error=access_denied&code=x&" + s, "refused The sign-in was declined at Google."},
        {"/", s + "&error=server+error", "refused Google refused the sign-in (server error)."},
        {"/", s + "&error=" + url::form_urlencode(long_error),
         "refused Google refused the sign-in (" + long_error.substr(0, 160) + ")."},
        {"/", s + "&code=", "refused Google returned no authorization."},
        {"/", s, "refused Google returned no authorization."},
    };
    for (const auto& [path, query, expected] : cases) {
        // A request without a query and one with an empty query are different inputs, so nullopt
        // is passed on as nullopt instead of being turned into an empty view.
        const std::optional<std::string_view> given =
            query ? std::optional<std::string_view>(*query) : std::nullopt;
        EXPECT_EQ(described(parse_google_callback(path, given, state)), expected)
            << path << "?" << query.value_or("");
    }
}

// With the ampersand replaced first, "<" ends as "&lt;" and a typed "&lt;" as "&amp;lt;". In the
// opposite order the ampersand of a fresh "&lt;" would be escaped a second time. Quotes may stay
// because the message stands in paragraph text, not in an attribute.
TEST(GoogleCallback, ThePageEscapesAmpersandsFirstAndLeavesQuotes) {
    EXPECT_EQ(google_callback_page("a<b>&c\"' &lt;"),
              "<!doctype html><meta charset=\"utf-8\"><title>Zuvo</title><body style=\"font: 16px system-ui; "
              "margin: 4rem auto; max-width: 32rem\"><p>a&lt;b&gt;&amp;c\"' &amp;lt;</p>");
}

TEST(GoogleAuthorization, TheLinkCarriesTheNinePairsInOrderAndAnS256Challenge) {
    // base64url(SHA-256(verifier)) as Python's hashlib gives it.
    EXPECT_EQ(pkce_challenge(SecretBytes(std::string_view("dBxdhYxI3YXC-sY08F6_5Z2rU7D9DSvJlQ1o7kM3N3B"))),
              "wA-EM2GI4UDTZkR74n1FhUaHNK4ha7ZurguRBmpovPw");
    // The order is part of the contract here: the sign-in tests read redirect_uri as pair 1 and
    // state as pair 6, counted from 0. The scopes form one pair, joined by spaces that are encoded
    // as "+".
    EXPECT_EQ(
        google_authorization_url("https://accounts.google.com/o/oauth2/v2/auth", "1-a.apps",
                                 "http://127.0.0.1:4000", "st", "ch"),
        "https://accounts.google.com/o/oauth2/v2/auth?client_id=1-a.apps&redirect_uri=http%3A%2F%2F127.0."
        "0.1%3A4000&response_type=code&scope=openid+email+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail."
        "modify+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive+https%3A%2F%2Fwww.googleapis.com%2Fauth%"
        "2Fcalendar&access_type=offline&prompt=consent+select_account&state=st&code_challenge=ch&code_"
        "challenge_method=S256");
}

TEST(GoogleGrant, EveryOneOfTheThreeScopesMustBeGrantedExactly) {
    const std::string gmail = "https://www.googleapis.com/auth/gmail.modify";
    const std::string drive = "https://www.googleapis.com/auth/drive";
    const std::string calendar = "https://www.googleapis.com/auth/calendar";
    // The scope text is split at whitespace, tabs and form feeds included, and order or an
    // additional scope such as openid does no harm. Words are compared whole: "drive.file" does
    // not stand for "drive", and a comma leaves two scopes glued into one unknown word.
    const std::pair<std::string, bool> cases[] = {
        {gmail + " " + drive + " " + calendar, true},
        {"\t" + calendar + "\n\n" + gmail + "\f openid\r" + drive + " ", true},
        {gmail + " " + drive, false},
        {gmail + " " + drive + ".file " + calendar, false},
        {gmail + "," + drive + " " + calendar, false},
        {"", false},
    };
    for (const auto& [scope, granted] : cases) {
        EXPECT_EQ(grants_every_scope(scope), granted) << scope;
    }
}

}  // namespace
}  // namespace zuvo::app::google
