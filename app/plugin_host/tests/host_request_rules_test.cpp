// The rules a plugin's request passes before anything is sent, the origin test, the answer's
// header filter and the upload form, as pure functions.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>

#include "app/plugin_host/host_answer_headers.hpp"
#include "app/plugin_host/host_request_rules.hpp"
#include "app/plugin_host/host_upload_form.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::plugin_host {
namespace {

using Headers = std::map<std::string, std::string>;

// Folds success and refusal into one string, so a table row needs a single expected value.
std::string validation_of(std::string_view url, std::string_view method, const Headers& headers,
                          const std::optional<std::string>& body) {
    const auto validated = host_request_validate(url, method, headers, body);
    return validated ? "ok" : validated.error();
}

// Starting at 100 keeps the names equally long and distinct. 33 of them take 33 × 7 = 231 bytes,
// far below the byte limit, so the count alone decides.
Headers numbered_headers(std::size_t count) {
    Headers headers;
    for (std::size_t index = 0; index < count; ++index) {
        headers.emplace("x-h" + std::to_string(100 + index), "v");
    }
    return headers;
}

TEST(HostRequestRules, TheFirstBrokenRuleDecidesInOrder) {
    const std::string base = "https://api.example/";
    // The base has 20 bytes, so 2,028 letters fill it up to exactly 2,048.
    const std::string longest = base + std::string(2048 - base.size(), 'a');
    Headers too_many = numbered_headers(33);
    too_many.emplace("bad name", "v");
    // 33 headers in all, one of them badly named: this breaks the count rule and the name rule
    // together and shows which is checked first.
    Headers thirty_three_with_bad = numbered_headers(32);
    thirty_three_with_bad.emplace("bad name", "v");
    // The limit covers names and values together: 1 byte of name and 8,191 of value make 8,192,
    // and the next line goes one over.
    const Headers exact_bytes = {{"x", std::string(8191, 'v')}};
    const Headers over_bytes = {{"x", std::string(8192, 'v')}};
    struct Case {
        const char* name;
        std::string url;
        std::string method;
        Headers headers;
        std::optional<std::string> body;
        std::string_view expected;
    };
    // Most rows break a single rule, so the text names the rule at fault. Rows that break two fix
    // the order: the URL length is judged before the method, and the number of headers before
    // their names. An absent body and an empty one are different inputs, and both are accepted.
    const Case cases[] = {
        {"2,048 bytes", longest, "GET", {}, std::nullopt, "ok"},
        {"2,049 bytes that would parse",
         longest + "a",
         "GET",
         {},
         std::nullopt,
         invalid_host_request_url_text},
        {"the length comes before the method",
         longest + "a",
         "get",
         {},
         std::nullopt,
         invalid_host_request_url_text},
        {"no absolute URL", "/relative", "GET", {}, std::nullopt, invalid_host_request_url_text},
        {"http", "http://api.example/", "GET", {}, std::nullopt, host_request_needs_https_text},
        {"wss", "wss://api.example/", "GET", {}, std::nullopt, host_request_needs_https_text},
        {"a user name", "https://me@api.example/", "GET", {}, std::nullopt, host_request_needs_https_text},
        {"a password alone",
         "https://:secret@api.example/",
         "GET",
         {},
         std::nullopt,
         host_request_needs_https_text},
        {"capitals in scheme and host", "HTTPS://API.EXAMPLE/", "GET", {}, std::nullopt, "ok"},
        {"a method in lower case", base, "get", {}, std::nullopt, invalid_host_request_method_text},
        {"OPTIONS", base, "OPTIONS", {}, std::nullopt, invalid_host_request_method_text},
        {"a body of 1 MiB", base, "POST", {}, std::string(1048576, 'b'), "ok"},
        {"one byte more", base, "POST", {}, std::string(1048577, 'b'), host_request_body_too_large_text},
        {"an empty body", base, "PUT", {}, std::string(), "ok"},
        {"32 headers", base, "GET", numbered_headers(32), std::nullopt, "ok"},
        {"33 headers, one with a bad name", base, "GET", thirty_three_with_bad, std::nullopt,
         host_request_headers_too_large_text},
        {"8,192 bytes of names and values", base, "GET", exact_bytes, std::nullopt, "ok"},
        {"8,193 bytes", base, "GET", over_bytes, std::nullopt, host_request_headers_too_large_text},
        {"an empty name", base, "GET", {{"", "v"}}, std::nullopt, invalid_host_request_header_text},
        {"a name with a space",
         base,
         "GET",
         {{"bad name", "v"}},
         std::nullopt,
         invalid_host_request_header_text},
        {"a name with a colon", base, "GET", {{"x:y", "v"}}, std::nullopt, invalid_host_request_header_text},
        {"Cookie", base, "GET", {{"Cookie", "a=b"}}, std::nullopt, host_request_header_not_allowed_text},
        {"TRANSFER-ENCODING",
         base,
         "GET",
         {{"TRANSFER-ENCODING", "x"}},
         std::nullopt,
         host_request_header_not_allowed_text},
        {"proxy-authorization",
         base,
         "GET",
         {{"proxy-authorization", "x"}},
         std::nullopt,
         host_request_header_not_allowed_text},
        {"te", base, "GET", {{"te", "x"}}, std::nullopt, host_request_header_not_allowed_text},
        {"a control byte", base, "GET", {{"x", "a\x01"}}, std::nullopt, invalid_host_request_header_text},
        {"DEL", base, "GET", {{"x", "a\x7F"}}, std::nullopt, invalid_host_request_header_text},
        {"a line feed", base, "GET", {{"x", "a\nb"}}, std::nullopt, invalid_host_request_header_text},
        {"TAB and UTF-8", base, "GET", {{"x", "a\tcaf\xC3\xA9"}}, std::nullopt, "ok"},
        {"authorization and content-type",
         base,
         "GET",
         {{"Authorization", "Bearer t"}, {"Content-Type", "text/plain"}},
         std::nullopt,
         "ok"},
        // In byte order "Bad Name" (a space) is refused before "Cookie" is reached.
        {"the first header in byte order decides",
         base,
         "GET",
         {{"Cookie", "x"}, {"Bad Name", "v"}},
         std::nullopt,
         invalid_host_request_header_text},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(validation_of(each.url, each.method, each.headers, each.body), each.expected);
    }
}

TEST(HostRequestRules, NamesAreLoweredAndTheLaterOfTwoInByteOrderWins) {
    // The input map is sorted by byte, where "X-Token" comes before "x-token". Both lower to the
    // same name and the later one overwrites, so "lower" remains.
    const auto validated =
        host_request_validate("https://api.example/", "GET",
                              {{"X-Token", "upper"}, {"x-token", "lower"}, {"X-Only", "one"}}, "body");
    ASSERT_TRUE(validated) << validated.error();
    EXPECT_EQ(validated->headers, (Headers{{"x-only", "one"}, {"x-token", "lower"}}));
    EXPECT_EQ(validated->body, "body");
    EXPECT_EQ(validated->url.href(), "https://api.example/");
}

TEST(HostRequestRules, AnOriginIsDeclaredByAnEqualEntryOnly) {
    plugin_manager::records::HostGrants grants;
    grants.network_origins = {"https://api.example", "https://other.example:8443"};
    // These entries mean the same origin to a reader, but they are compared as written and not
    // normalised. A trailing slash, the default port or capitals make an entry match nothing.
    plugin_manager::records::HostGrants written_oddly;
    written_oddly.network_origins = {"https://api.example/", "https://api.example:443",
                                     "HTTPS://API.EXAMPLE"};
    struct Case {
        const char* url;
        bool declared;
    };
    // The URL's side is normalised: capitals in the host are lowered, and 443 is dropped as the
    // default port of https. 444 is kept and so differs from the declared entry. A subdomain does
    // not count as its parent.
    const Case cases[] = {
        {"https://api.example/any/path?q=1", true}, {"https://API.Example/", true},
        {"https://api.example:443/x", true},        {"https://api.example:444/", false},
        {"https://other.example:8443/", true},      {"https://other.example/", false},
        {"https://sub.api.example/", false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.url);
        const auto url = url::Url::parse(each.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(host_origin_declared(grants, *url), each.declared);
        EXPECT_FALSE(host_origin_declared(written_oddly, *url));
        // Grants without any origin declare nothing, so the default is refusal.
        EXPECT_FALSE(host_origin_declared({}, *url));
    }
}

// Our serialised origin against Node's `new URL(u).origin`, over URLs built from hosts and ports
// that the serialisation treats specially.
TEST(HostRequestRules, OriginsMatchNodesOverGeneratedUrls) {
    // Some of these are not valid hosts, and ":65536" lies beyond the largest port. Whether a URL
    // parses at all is therefore part of the comparison.
    const std::vector<std::string> hosts = {
        "api.example",  "API.Example",     "xn--caf-dma.example", "caf\xC3\xA9.example", "\xE2\x98\x83.net",
        "[::1]",        "[2001:DB8::0:1]", "[::ffff:192.0.2.1]",  "127.0.0.1",           "0x7f.1",
        "example.com.", "b\xC3\x9F.de",    "%41.example",         "[fe80::1%25eth0]",    "a..b"};
    const std::vector<std::string> ports = {"", ":", ":443", ":0443", ":80", ":8443", ":65535", ":65536"};
    const std::vector<std::string> schemes = {"https://", "HTTPS://", "http://", "wss://"};
    const std::vector<std::string> tails = {"", "/", "/p?q#f", "?x"};
    // The fixed seed gives the same 400 URLs on every run, so a failure can be repeated. The
    // engine's numbers are set by the C++ standard; those of the library's distributions are not,
    // which is why the picks use the remainder.
    std::mt19937_64 engine(53);
    std::vector<std::string> urls;
    std::vector<std::string> lines;
    for (int round = 0; round < 400; ++round) {
        std::string url = schemes[engine() % schemes.size()] + hosts[engine() % hosts.size()] +
                          ports[engine() % ports.size()] + tails[engine() % tails.size()];
        // As a JSON string each URL takes exactly one line, whatever bytes it holds, which the
        // line-by-line exchange needs.
        lines.push_back(nlohmann::json(url).dump());
        urls.push_back(std::move(url));
    }
    const auto answers = testing::run_node_judge("url_origins.mjs", lines);
    // Answers are matched to URLs by position, so a missing line would shift all the later ones
    // and has to stop the test.
    ASSERT_EQ(answers.size(), urls.size());
    for (std::size_t index = 0; index < urls.size(); ++index) {
        SCOPED_TRACE(urls[index]);
        const auto judged = nlohmann::json::parse(answers[index]);
        const auto ours = url::Url::parse(urls[index]);
        // Both sides must agree on whether the URL is valid before the origins can be compared.
        // When both refuse it there is no origin to look at.
        ASSERT_EQ(ours.has_value(), judged["ok"].get<bool>());
        if (ours) {
            EXPECT_EQ(ours->origin(), judged["origin"].get<std::string>());
        }
    }
}

// Retained headers come back as a JSON object and a refusal as its plain text, so the first
// character tells them apart.
std::string retained_text(const std::vector<platform::net::HttpHeader>& lines) {
    const auto retained = retain_answer_headers(lines);
    return retained ? nlohmann::json(*retained).dump() : retained.error();
}

// The names have capitals on purpose: they are looked up in lower case further down.
std::vector<platform::net::HttpHeader> numbered_lines(std::size_t count) {
    std::vector<platform::net::HttpHeader> lines;
    for (std::size_t index = 0; index < count; ++index) {
        lines.push_back({"X-H" + std::to_string(100 + index), "v"});
    }
    return lines;
}

TEST(HostAnswerHeaders, SkippedLinesCountTowardNeitherLimitAndTheLastValueWins) {
    auto sixty_four = numbered_lines(64);
    // 64 counted lines plus three that are skipped: a cookie, a value outside ASCII and a control
    // byte. If skipped lines counted, the 67 would be over the limit.
    auto with_skipped = sixty_four;
    with_skipped.push_back({"Set-Cookie", "a=b"});
    with_skipped.push_back({"x-name", "caf\xC3\xA9"});
    with_skipped.push_back({"x-bell", "a\x07"});
    // 16,384 bytes of names and values: "x" and 16,383 bytes.
    const std::vector<platform::net::HttpHeader> exact_bytes = {{"x", std::string(16383, 'v')}};
    const std::vector<platform::net::HttpHeader> over_bytes = {{"x", std::string(16384, 'v')}};
    struct Case {
        const char* name;
        std::vector<platform::net::HttpHeader> lines;
        std::string expected;
    };
    // An empty expected text means that any JSON object will do, as spelling out 64 headers would
    // hide the point of the row.
    const Case cases[] = {
        {"64 lines", sixty_four, ""},
        {"65 lines", numbered_lines(65), std::string(host_response_headers_too_large_text)},
        {"64 lines and skipped ones", with_skipped, ""},
        {"a repeated name counts each time", {{"A", "1"}, {"a", "2"}, {"A", "3"}}, R"({"a":"3"})"},
        {"16,384 bytes", exact_bytes, ""},
        {"16,385 bytes", over_bytes, std::string(host_response_headers_too_large_text)},
        {"set-cookie in any case",
         {{"SET-COOKIE", "a"}, {"set-cookie", "b"}, {"Location", "/x"}},
         R"({"location":"/x"})"},
        {"TAB is kept, DEL is not", {{"x-tab", "a\tb"}, {"x-del", "a\x7F"}}, R"({"x-tab":"a\tb"})"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string answer = retained_text(each.lines);
        if (each.expected.empty()) {
            EXPECT_EQ(answer.front(), '{') << answer;
        } else {
            EXPECT_EQ(answer, each.expected);
        }
    }
    // 64 lines where one name comes twice still count 64.
    auto repeated = numbered_lines(63);
    // The name is already among the 63, so this is the 64th line but not a 64th name, and its
    // value replaces the first.
    repeated.push_back({"X-H100", "again"});
    EXPECT_EQ(nlohmann::json::parse(retained_text(repeated))["x-h100"], "again");
    // The 65th line is refused although there are still just 63 different names: the limit counts
    // lines, not names.
    repeated.push_back({"X-H100", "once more"});
    EXPECT_EQ(retained_text(repeated), host_response_headers_too_large_text);
}

// A valid file part from which the cases each change one thing. The path need not exist, because
// the file's bytes are passed to the form separately.
records::UploadFile archive_part() {
    return {"archive", "/home/me/a.tar.gz", "a.tar.gz", "application/gzip"};
}

std::map<std::string, std::string> numbered_fields(std::size_t count) {
    std::map<std::string, std::string> fields;
    for (std::size_t index = 0; index < count; ++index) {
        fields.emplace("f" + std::to_string(100 + index), "v");
    }
    return fields;
}

TEST(HostUploadForm, TheRulesOfFieldsAndTheFilePart) {
    // Copies the valid part and applies one change, so a refusal can be put down to that change.
    const auto with_file = [](auto change) {
        records::UploadFile file = archive_part();
        change(file);
        return file;
    };
    struct Case {
        const char* name;
        std::map<std::string, std::string> fields;
        records::UploadFile file;
        bool valid;
    };
    // Field values may hold quotes and line breaks because they stand in the part's body. Names
    // stand inside quotes in a header line, where such characters could end the name early, so the
    // rules for them are stricter.
    const Case cases[] = {
        {"16 fields", numbered_fields(16), archive_part(), true},
        {"17 fields", numbered_fields(17), archive_part(), false},
        {"a value of 8,192 bytes", {{"note", std::string(8192, 'v')}}, archive_part(), true},
        {"8,193 bytes", {{"note", std::string(8193, 'v')}}, archive_part(), false},
        {"a value with quotes and line breaks", {{"note", "\"a\"\r\nb\\"}}, archive_part(), true},
        {"a field name of 256 bytes", {{std::string(256, 'n'), "v"}}, archive_part(), true},
        {"257 bytes", {{std::string(257, 'n'), "v"}}, archive_part(), false},
        {"an empty field name", {{"", "v"}}, archive_part(), false},
        {"a field name with a quote", {{"a\"b", "v"}}, archive_part(), false},
        {"a file name with a space", {}, with_file([](auto& file) { file.name = "a b.tar.gz"; }), false},
        {"a file name with a quote", {}, with_file([](auto& file) { file.name = "a\".tar.gz"; }), false},
        {"a file name with a backslash", {}, with_file([](auto& file) { file.name = "a\\b"; }), false},
        {"a non-ASCII file name", {}, with_file([](auto& file) { file.name = "caf\xC3\xA9.tar.gz"; }), false},
        {"an empty content type", {}, with_file([](auto& file) { file.content_type = ""; }), false},
        {"an empty field", {}, with_file([](auto& file) { file.field = ""; }), false},
        {"a field with a control byte", {}, with_file([](auto& file) { file.field = "a\x01"; }), false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const auto form = build_upload_form(each.fields, each.file, "bytes");
        EXPECT_EQ(form.has_value(), each.valid);
        if (!form) {
            // The refusal has the same text whichever rule was broken, so the row's name in the
            // trace tells which one it was.
            EXPECT_EQ(form.error(), invalid_upload_form_text);
        }
    }
}

TEST(HostUploadForm, TheBodyIsLaidOutExactlyAroundAFreshBoundary) {
    // The length is given because the bytes include a NUL, at which a plain literal would stop.
    // They end in a line break and two hyphens, the way a boundary line begins, to show that file
    // content is copied unchanged.
    const std::string bytes("\x1F\x8B\0\r\n--", 7);
    // "b" is passed before "a", but the map sorts them, so the body below has "a" first.
    const auto form = build_upload_form({{"b", "2"}, {"a", "1"}}, archive_part(), bytes);
    ASSERT_TRUE(form) << form.error();
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(form->content_type.starts_with(prefix));
    const std::string boundary = form->content_type.substr(prefix.size());
    // 5 characters of "zuvo-" and 32 hexadecimal digits.
    ASSERT_EQ(boundary.size(), 37u);
    EXPECT_TRUE(boundary.starts_with("zuvo-"));
    EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 5), std::string::npos);
    // The 13th digit is the version in a UUID written without hyphens, and 4 marks a random one.
    EXPECT_EQ(boundary[5 + 12], '4');
    // Compared as a whole, because the format depends on each line break: an empty line ends a
    // part's headers, and the closing boundary has two more hyphens. The file comes after the
    // fields.
    EXPECT_EQ(form->body,
              "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"archive\"; filename=\"a.tar.gz\"\r\n"
                  "Content-Type: application/gzip\r\n\r\n" +
                  bytes + "\r\n--" + boundary + "--\r\n");
    const auto again = build_upload_form({}, archive_part(), bytes);
    ASSERT_TRUE(again);
    // The boundary is part of the content type, so two forms with the same file still differ
    // there.
    EXPECT_NE(again->content_type, form->content_type);
    // Without fields the body starts directly with the boundary of the file part.
    EXPECT_TRUE(again->body.starts_with("--zuvo-"));
}

}  // namespace
}  // namespace zuvo::app::plugin_host
