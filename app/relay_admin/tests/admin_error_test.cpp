/*
 * Feeds parse_admin_error a status, whether a Nostr challenge came with it, and a body, and checks
 * when that body is taken as an error envelope. error_body writes the envelope, the table pairs
 * each input with the expected result, and a last call reads the code and message back out of an
 * accepted one.
 */
#include "app/relay_admin/admin_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuvo::app::relay_admin {
namespace {

// A well-formed UUID, so that a body built with error_body is refused for something other than its
// request id. The row with "nope" covers the id itself.
constexpr std::string_view request_id = "123e4567-e89b-42d3-a456-426614174000";

std::string error_body(std::string_view code) {
    return R"({"error":{"code":")" + std::string(code) + R"(","message":"Not here","requestId":")" +
           std::string(request_id) + R"("}})";
}

TEST(AdminError, TheCodeMustAgreeWithTheStatus) {
    struct Case {
        std::uint16_t status;
        NostrChallenge challenge;
        std::string body;
        bool shown;
    };
    // The first two rows differ only in the challenge: a 401 needs one before its envelope is
    // read. A capital, a hyphen, a digit or nothing at all as the code refuses the body. White
    // space may follow the envelope, a second envelope or an x may not.
    const Case cases[] = {
        {401, NostrChallenge::Absent, error_body("unauthorized"), false},
        {401, NostrChallenge::Present, error_body("unauthorized"), true},
        {401, NostrChallenge::Present, error_body("forbidden"), false},
        {403, NostrChallenge::Absent, error_body("unauthorized"), false},
        {403, NostrChallenge::Absent, error_body("forbidden"), true},
        {404, NostrChallenge::Absent, error_body("not_found"), true},
        {500, NostrChallenge::Present, error_body("internal_error"), true},
        {404, NostrChallenge::Absent, error_body("Not_found"), false},
        {404, NostrChallenge::Absent, error_body("not-found"), false},
        {404, NostrChallenge::Absent, error_body("error2"), false},
        {404, NostrChallenge::Absent, error_body(""), false},
        {404, NostrChallenge::Absent, error_body("not_found") + " \t\r\n", true},
        {404, NostrChallenge::Absent, error_body("not_found") + error_body("not_found"), false},
        {404, NostrChallenge::Absent, error_body("not_found") + " x", false},
        {404, NostrChallenge::Absent, R"({"error":{"code":"gone","message":"m","requestId":"nope"}})", false},
        {404, NostrChallenge::Absent, R"({"error":{"code":"gone","message":"m"}})", false},
        {404, NostrChallenge::Absent, "<html>gone</html>", false},
        {404, NostrChallenge::Absent, "", false},
    };
    for (const Case& entry : cases) {
        const auto parsed = parse_admin_error(entry.status, entry.challenge, entry.body);
        EXPECT_EQ(parsed.has_value(), entry.shown) << entry.status << " " << entry.body;
    }
    const auto shown = parse_admin_error(404, NostrChallenge::Absent, error_body("not_found"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->code, "not_found");
    EXPECT_EQ(shown->message, "Not here");
}

}  // namespace
}  // namespace zuvo::app::relay_admin
