// Which addresses and methods a Google API call may use, how refusals are described and what a
// saved answer is named.
#include <gtest/gtest.h>

#include "app/google/google_api_checks.hpp"

namespace zuvo::app::google {
namespace {

TEST(GoogleApiAddress, OnlyHttpsGmailAndTheDriveAndCalendarPathsPass) {
    struct Case {
        std::string_view url;
        std::string_view normalised;  // empty: refused
    };
    // The accepted cases also fix the normal form: the host is lower-cased, the default port 443
    // and the fragment are dropped, and the query stays. Among the refused ones, "/drive" has no
    // slash after it, and "/drive/../oauth2/v1/tokeninfo" resolves to "/oauth2/v1/tokeninfo", so a
    // check of the raw prefix would wrongly let it through. A user name or a password alone is
    // enough for refusal.
    const Case cases[] = {
        {"https://gmail.googleapis.com/gmail/v1/users/me/messages",
         "https://gmail.googleapis.com/gmail/v1/users/me/messages"},
        {"https://GMAIL.googleapis.com:443/anything?q=1#f", "https://gmail.googleapis.com/anything?q=1#f"},
        {"https://www.googleapis.com/drive/v3/files", "https://www.googleapis.com/drive/v3/files"},
        {"https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable",
         "https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable"},
        {"https://www.googleapis.com/calendar/v3/calendars/primary/events",
         "https://www.googleapis.com/calendar/v3/calendars/primary/events"},
        {"https://www.googleapis.com/drive", ""},
        {"https://www.googleapis.com/gmail/v1/users/me", ""},
        {"https://www.googleapis.com/drive/../oauth2/v1/tokeninfo", ""},
        {"http://gmail.googleapis.com/gmail/v1", ""},
        {"https://gmail.googleapis.com:8443/gmail/v1", ""},
        {"https://user@gmail.googleapis.com/gmail/v1", ""},
        {"https://:secret@gmail.googleapis.com/gmail/v1", ""},
        {"https://oauth2.googleapis.com/token", ""},
        {"/drive/v3/files", ""},
        {"not a url", ""},
    };
    for (const Case& entry : cases) {
        const auto checked = google_api_url_check(entry.url);
        if (entry.normalised.empty()) {
            EXPECT_EQ(checked.error(), not_an_api_address_text) << entry.url;
        } else {
            // An assertion, because the address below can be read only from a check that passed.
            ASSERT_TRUE(checked) << entry.url;
            EXPECT_EQ(checked->href(), entry.normalised);
        }
    }
}

TEST(GoogleApiMethod, OnlyTheFiveUpperCaseMethodsPass) {
    for (std::string_view method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        EXPECT_TRUE(google_method_check(method)) << method;
    }
    // Matching is by exact case, so "get" fails although "GET" passes.
    for (std::string_view method : {"get", "HEAD", "OPTIONS", ""}) {
        EXPECT_EQ(google_method_check(method).error(), unsupported_method_text) << method;
    }
}

TEST(GoogleErrorSummary, GooglesMessageCutTo300CharactersOrTheStatus) {
    EXPECT_EQ(google_error_summary(403, R"({"error":{"message":"Insufficient Permission"}})"),
              "Insufficient Permission");
    // An empty message is still a message: the status is not put in its place.
    EXPECT_EQ(google_error_summary(403, R"({"error":{"message":""}})"), "");
    // With 299 letters and two accented ones the message has 301 characters, so only the last is
    // cut. The kept "é" takes two bytes in UTF-8, so a limit of 300 bytes would have split it.
    const std::string long_message(299, 'x');
    EXPECT_EQ(google_error_summary(400, R"({"error":{"message":")" + long_message + "\u00e9\u00e9\"}}"),
              long_message + "\u00e9");
    for (std::string_view answer :
         {"", "not json", R"({"error":{"message":5}})", R"({"error":"x"})", "[1]"}) {
        EXPECT_EQ(google_error_summary(403, answer), "status 403") << answer;
    }
}

TEST(GoogleDownloadFileName, KeepsTheLastPartCleanedAndShortened) {
    struct Case {
        std::string requested;
        std::string saved;
    };
    // Outer blanks are trimmed before leading dots are removed and not again afterwards, so ".
    // hidden" keeps its inner space. A name with nothing left becomes "file". The limit is 200
    // bytes: 199 letters and a two-byte "é" make 201, and the whole character is dropped instead
    // of half of it. The literal with control characters is split because a hex escape would
    // otherwise swallow the b, c or d after it.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"a/b\\c/notes.txt", "notes.txt"},
        {"folder/", "file"},
        {"...", "file"},
        {" \t ", "file"},
        {"", "file"},
        {". hidden", " hidden"},
        {"  .x  ", "x"},
        {"a\x01"
         "b\x7f"
         "c\xc2\x85"
         "d",
         "abcd"},
        {std::string(300, 'n'), std::string(200, 'n')},
        {std::string(199, 'n') + "\u00e9", std::string(199, 'n')},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(google_download_file_name(entry.requested), entry.saved) << entry.requested;
    }
}

}  // namespace
}  // namespace zuvo::app::google
