// The browser commands through `zuvo --ipc-stdio`, which has no main web view: every rule of
// addresses, bounds and storage names answers its text, and what passes them meets the missing
// main view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/browser/browser_commands.hpp"
#include "app/browser/browser_rules.hpp"
#include "app/browser/browser_sessions.hpp"
#include "testing/ipc_child.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::browser {
namespace {

using Json = nlohmann::json;

// One row of the table below. The command and payload become one request line, and the row's
// position in the table serves as its callback number. The failure is only a view, so it must
// point at text that outlives the table, as the constants and literals used here do.
struct BrowserCase {
    std::string command;
    Json payload;
    // The failure text, or nothing for a null answer.
    std::optional<std::string_view> failure;
};

// In the order x, y, width, height. These bounds pass the rule, so in a row that uses them only
// the address or the storage name can decide the answer.
const Json fitting_bounds = Json::array({10, 20, 300, 200});
// No session can open without a main view, so this id is never found. Detaching it still answers
// null, while the other session commands answer that the session is closed.
const std::string unknown_id = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";

// The address is taken as JSON rather than as a string so that a row can also send a wrong type,
// such as the number 7. The payload keys are the argument names that the failure texts quote.
BrowserCase attach(Json url, std::string_view failure, Json bounds = fitting_bounds) {
    return {"browser_attach", {{"url", std::move(url)}, {"bounds", std::move(bounds)}}, failure};
}

// Address and bounds stay valid, so the storage name alone decides. A null name is sent as a
// present key, unlike in `attach`, which leaves the key out; both must pass.
BrowserCase attach_stored(Json storage, std::string_view failure) {
    BrowserCase stored = attach("https://example.com/", failure);
    stored.payload["storage"] = std::move(storage);
    return stored;
}

// All rows go to the child in one run. Rows with two faults fix the order of the rules: a wrong
// scheme with a negative x answers the scheme's text, so the address is judged before the bounds,
// and both come before the missing main view.
TEST(BrowserIpc, RulesAnswerTheirTextsAndWhatPassesFindsNoMainView) {
    // This prefix has 20 characters, so 2028 more reach the limit of 2048 and 2029 exceed it. The
    // limit also holds after encoding: 1000 spaces become 3000 characters, and the row with two
    // accented letters grows from 2044 bytes to 2052, because each letter's two bytes turn into
    // six characters.
    const std::string long_host = "https://example.com/";
    const std::vector<BrowserCase> cases = {
        attach(long_host + std::string(2048 - long_host.size(), 'a'), main_webview_unavailable_text),
        attach(long_host + std::string(2049 - long_host.size(), 'a'), url_too_long_text),
        attach(long_host + std::string(1000, ' ') + "x", encoded_url_too_long_text),
        attach(long_host + "\xC3\xA9" + std::string(1020, 'a') + "\xC3\xA9" + std::string(1000, 'b'),
               encoded_url_too_long_text),
        attach("example.com", incomplete_url_text),
        attach("/relative/path", incomplete_url_text),
        attach("https://exa mple.com/", incomplete_url_text),
        attach("ftp://example.com/file", web_schemes_only_text),
        attach("mailto:person@example.com", web_schemes_only_text),
        attach("HTTPS://Example.COM", main_webview_unavailable_text),
        attach("https://u@host.example/", credentials_text),
        attach("https://u:p@host.example/", credentials_text),
        attach("https://:p@host.example/", credentials_text),
        attach("http://localhost:1430/", application_url_text),
        attach("http://LOCALHOST:1430/any/path?q#f", application_url_text),
        attach("http://127.0.0.1:1430/", main_webview_unavailable_text),
        attach("http://localhost:1431/", main_webview_unavailable_text),
        attach("https://localhost:1430/", main_webview_unavailable_text),
        attach("http://localhost/", main_webview_unavailable_text),
        attach("http://local.localhost/", application_url_text),
        attach("http://ipc.localhost/", application_url_text),
        attach("https://zuvo-media.localhost:8443/x", application_url_text),
        attach("https://example.com/", main_webview_unavailable_text,
               {{"x", 10}, {"y", 20}, {"width", 300}, {"height", 200}, {"extra", "ignored"}}),
        attach("https://example.com/", main_webview_unavailable_text, Json::array({0, 0.5, 1e3, 2e-3})),
        attach("https://example.com/", viewport_text, Json::array({0, 0, 0, 10})),
        attach("https://example.com/", viewport_text, Json::array({-1, 0, 10, 10})),
        attach("https://example.com/", viewport_text, Json::array({0, 0, 10, -0.5})),
        attach("ftp://example.com/", web_schemes_only_text, Json::array({-1, 0, 10, 10})),
        attach("https://example.com/",
               "invalid args `bounds` for command `browser_attach`: invalid length 3, expected struct "
               "BrowserBounds with 4 elements",
               Json::array({10, 20, 300})),
        attach("https://example.com/",
               "invalid args `bounds` for command `browser_attach`: missing field `height`",
               {{"x", 10}, {"y", 20}, {"width", 300}}),
        attach(
            7,
            "invalid args `url` for command `browser_attach`: invalid type: integer `7`, expected a string"),
        attach_stored(nullptr, main_webview_unavailable_text),
        attach_stored("a", main_webview_unavailable_text),
        attach_stored(std::string(64, 'z'), main_webview_unavailable_text),
        attach_stored("az09-_.", main_webview_unavailable_text),
        attach_stored("", storage_name_text),
        attach_stored("Work", storage_name_text),
        attach_stored("my site", storage_name_text),
        attach_stored(std::string(65, 'z'), storage_name_text),
        {"browser_detach", {{"sessionId", unknown_id}}, std::nullopt},
        {"browser_status", {{"sessionId", unknown_id}}, session_closed_text},
        {"browser_navigate",
         {{"sessionId", unknown_id}, {"url", "https://example.com/"}},
         session_closed_text},
        {"browser_action", {{"sessionId", unknown_id}, {"action", "reload"}}, session_closed_text},
        {"browser_action",
         {{"sessionId", unknown_id}, {"action", "refresh"}},
         "invalid args `action` for command `browser_action`: unknown variant `refresh`, expected one of "
         "`back`, `forward`, `reload`"},
        {"browser_set_bounds",
         {{"sessionId", unknown_id}, {"bounds", fitting_bounds}, {"visible", true}},
         session_closed_text},
        {"browser_set_bounds",
         {{"sessionId", unknown_id}, {"bounds", fitting_bounds}},
         "invalid args `visible` for command `browser_set_bounds`: command browser_set_bounds missing "
         "required key visible"},
    };
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // Without an indent, `dump` writes no line breaks, so a request stays on one line. It
        // throws on text that is not UTF-8, so the two bytes of an accented letter must stay
        // together.
        lines.push_back(
            Json{{"cmd", cases[index].command}, {"callback", index}, {"payload", cases[index].payload}}
                .dump());
    }
    zuvo::testing::TemporaryFolder home;
    const auto answers = zuvo::testing::zuvo_ipc_answers(home.path(), lines);
    // The loop below dereferences the answers, so a failed run has to end the test here.
    ASSERT_TRUE(answers);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // The whole answer object is compared, so an additional key fails the row just as a wrong
        // text does.
        const Json expected = cases[index].failure
                                  ? Json{{"callback", index}, {"err", std::string(*cases[index].failure)}}
                                  : Json{{"callback", index}, {"ok", nullptr}};
        const auto answer = answers->find(index);
        // A missing answer ends the test, since there is nothing to dereference; a wrong one is
        // only recorded, and the remaining rows are still compared.
        ASSERT_NE(answer, answers->end()) << lines[index];
        // The message is cut because the rows at the length limit are over 2000 characters long.
        EXPECT_EQ(answer->second, expected) << lines[index].substr(0, 200);
    }
}

TEST(BrowserRules, BoundsAreCutAtTheMainViewsEdges) {
    using records::BrowserBounds;
    // The position stays and only the size shrinks: 1200 - 100 leaves 1100 and 800 - 50 leaves
    // 750.
    EXPECT_EQ(check_browser_bounds(BrowserBounds{100, 50, 5000, 5000}, 1200, 800),
              (BrowserPlacement{100, 50, 1100, 750}));
    EXPECT_EQ(check_browser_bounds(BrowserBounds{10, 20, 300, 200}, 1200, 800),
              (BrowserPlacement{10, 20, 300, 200}));
    // A position on or past an edge leaves no room, however large the request.
    for (const BrowserBounds& outside :
         {BrowserBounds{1200, 0, 10, 10}, BrowserBounds{0, 800, 10, 10}, BrowserBounds{1e308, 0, 1e308, 1}}) {
        // At x = 1200 the room left is 1200 - 1200 = 0. In the last case x plus width exceeds the
        // range of a double and becomes infinite, and the answer must still be the plain refusal.
        EXPECT_EQ(check_browser_bounds(outside, 1200, 800), std::unexpected(std::string(viewport_text)));
    }
}

TEST(BrowserRules, OriginsFillInTheDefaultPort) {
    // `value()` throws when an address does not parse, so a mistyped address fails the test
    // instead of passing as a different origin.
    const auto origin_of = [](std::string_view left, std::string_view right) {
        return same_url_origin(url::Url::parse(left).value(), url::Url::parse(right).value());
    };
    EXPECT_TRUE(origin_of("http://host.example:80/a", "http://HOST.example/b"));
    // Hosts are compared after parsing, so two spellings of one IPv6 address are equal.
    EXPECT_TRUE(origin_of("http://[::1]:8080/", "http://[0:0::1]:8080/x"));
    // In a short IPv4 form the last number fills the remaining bytes, so 0x7f.1 is 127.0.0.1.
    EXPECT_TRUE(origin_of("http://0x7f.1:1430/", "http://127.0.0.1:1430/"));
    EXPECT_FALSE(origin_of("http://host.example/", "http://host.example:8080/"));
    EXPECT_FALSE(origin_of("http://host.example/", "https://host.example/"));
    // File and data addresses have opaque origins, which match nothing, not even the same address
    // again.
    EXPECT_FALSE(origin_of("file:///a", "file:///a"));
    EXPECT_FALSE(origin_of("data:text/plain,a", "data:text/plain,a"));
}

}  // namespace
}  // namespace zuvo::app::browser
