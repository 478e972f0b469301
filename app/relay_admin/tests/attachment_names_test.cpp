/*
 * Checks the text rules behind naming a downloaded attachment and spotting a sign-in page. A media
 * type is first cut and lowered by normalize_mime_type; attachment_file_name then joins the
 * digest's start to an extension chosen from the type. check_admin_response_type looks only at an
 * answer's status and headers.
 */
#include <gtest/gtest.h>

#include "app/relay_admin/admin_response_type.hpp"
#include "app/relay_admin/attachment_names.hpp"

namespace zuvo::app::relay_admin::names_test {
namespace {

TEST(AttachmentNames, MediaTypesAreComparedWithoutParametersCaseOrWhiteSpace) {
    EXPECT_EQ(normalize_mime_type(" \u3000Image/PNG ; charset=utf-8"), "image/png");
    // The cut is made at the first semicolon, so a type that begins with one comes out empty.
    EXPECT_EQ(normalize_mime_type(";image/png"), "");
    EXPECT_EQ(normalize_mime_type("\t \u2028"), "");
    // Only ASCII letters are lowered; a tab inside stays for the type check to refuse.
    EXPECT_EQ(normalize_mime_type("TEXT/\u00C9T\tE"), "text/\u00C9t\te");
}

TEST(AttachmentNames, TheFileIsNamedAfterTheDigestAndTheType) {
    const std::string digest = "0123abcd" + std::string(56, 'e');
    struct Case {
        std::string mime;
        std::string extension;
    };
    // The name takes the first 8 of the digest's 64 characters. "Audio/MPEG; q=1" still gives mp3,
    // as case and parameters do not count, and a type without an extension of its own, such as
    // image/svg+xml, falls back to bin.
    for (const Case& each : std::vector<Case>{{"text/markdown", "md"},
                                              {"application/json", "json"},
                                              {"Audio/MPEG; q=1", "mp3"},
                                              {"video/quicktime", "mov"},
                                              {"image/jpeg", "jpg"},
                                              {"image/svg+xml", "bin"},
                                              {"application/octet-stream", "bin"}}) {
        const AttachmentFileName name = attachment_file_name(digest, each.mime);
        EXPECT_EQ(name.name, "attachment-0123abcd." + each.extension) << each.mime;
        EXPECT_EQ(name.extension, each.extension) << each.mime;
    }
}

TEST(AdminResponseType, RedirectsAndHtmlAreSignInPages) {
    using Headers = std::vector<platform::net::HttpHeader>;
    EXPECT_TRUE(check_admin_response_type(302, {}));
    // A 3xx status decides alone, even with a JSON type beside it.
    EXPECT_TRUE(check_admin_response_type(399, Headers{{"Content-Type", "application/json"}}));
    EXPECT_TRUE(check_admin_response_type(200, Headers{{"content-type", " \tTEXT/HTML; charset=utf-8"}}));
    // With two Content-Type headers the first one counts, so the HTML in the second is ignored.
    EXPECT_FALSE(check_admin_response_type(
        200, Headers{{"Content-Type", "application/json"}, {"Content-Type", "text/html"}}));
    // The type must match exactly: neither a control byte at its end nor a shorter lookalike
    // counts as HTML.
    EXPECT_FALSE(check_admin_response_type(200, Headers{{"Content-Type", "text/html\x01"}}));
    EXPECT_FALSE(check_admin_response_type(200, Headers{{"Content-Type", "text/htm"}}));
    EXPECT_FALSE(check_admin_response_type(400, {}));
}

}  // namespace
}  // namespace zuvo::app::relay_admin::names_test
