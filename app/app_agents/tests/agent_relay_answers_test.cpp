/*
 * Checks how a relay's answer is judged from its status and body alone. One table covers the text
 * shown for a refusal, which is the relay's own words when its JSON gives them and the bare status
 * otherwise. The other covers when a posted event counts as accepted. Both functions are called
 * directly with literal bodies, so no relay or client is needed here.
 */
#include "app/app_agents/agent_relay_answers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuvo::app::app_agents {
namespace {

// 400 characters of two bytes each.
std::string long_message() {
    std::string message;
    for (int index = 0; index < 400; ++index) {
        // Two bytes a step, so a cut counted in bytes and a cut counted in characters give
        // different results.
        message += "é";
    }
    return message;
}

TEST(RelayErrorText, TakesTheRelaysOwnWordsOnlyFromTheJudgedPrefix) {
    const std::string message = long_message();
    std::string first_300;
    for (int index = 0; index < 300; ++index) {
        first_300 += "é";
    }
    // A valid object whose message would be found, but only past the judged prefix.
    const std::string padded = R"({"padding":")" + std::string(20'000, 'x') + R"(","message":"late"})";
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string text;
    };
    // A message that is present decides alone: with 7 or null there, the error beside it is not
    // used and the status is shown. Whitespace after the object is allowed, other text is not. The
    // 400 characters come back as 300 characters, which are 600 bytes.
    const Case cases[] = {
        {409, R"({"message":"Slow down"})", "Slow down"},
        {409, R"({"error":"Duplicate"})", "Duplicate"},
        {409, R"({"message":7,"error":"Duplicate"})", "status 409"},
        {409, R"({"message":null,"error":"Duplicate"})", "status 409"},
        {409, R"({"message":"Kept","error":"Other"})", "Kept"},
        {409, R"({"error":["list"]})", "status 409"},
        {400, R"({"message":")" + message + R"("})", first_300},
        {400, padded, "status 400"},
        {500, "Internal error", "status 500"},
        {500, "", "status 500"},
        {500, R"(["message"])", "status 500"},
        {502, R"({"message":"  <b>bold</b>\n"}  )", "  <b>bold</b>\n"},
        {418, R"({"message":"a"} trailing)", "status 418"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(relay_error_text(entry.status, entry.body), entry.text) << entry.body.substr(0, 80);
    }
}

TEST(AgentEventAcceptance, NeedsASuccessTheValueTrueAndTheSameId) {
    const std::string id(64, 'a');
    const std::string accepted = R"({"accepted":true,"event_id":")" + id + R"("})";
    // The note alone has 16,384 bytes, so the whole body is longer than that and is refused
    // although its fields are right.
    const std::string long_accepted =
        R"({"accepted":true,"event_id":")" + id + R"(","note":")" + std::string(16'384, 'n') + R"("})";
    struct Case {
        std::uint16_t status;
        std::string body;
        bool accepted;
    };
    // Statuses 200 to 299 can accept. The flag has to be the JSON value true, not "true" or 1, and
    // the id is compared with its case, so 64 times 'A' does not match 64 times 'a'.
    const Case cases[] = {
        {200, accepted, true},
        {202, accepted, true},
        {299, accepted + "\n", true},
        {199, accepted, false},
        {300, accepted, false},
        {200, R"({"accepted":"true","event_id":")" + id + R"("})", false},
        {200, R"({"accepted":1,"event_id":")" + id + R"("})", false},
        {200, R"({"accepted":false,"event_id":")" + id + R"("})", false},
        {200, R"({"accepted":true,"event_id":")" + std::string(64, 'b') + R"("})", false},
        {200, R"({"accepted":true,"event_id":")" + std::string(64, 'A') + R"("})", false},
        {200, R"({"accepted":true})", false},
        {200, "", false},
        {200, "[true]", false},
        {200, long_accepted, false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(agent_event_accepted(entry.status, entry.body, id), entry.accepted)
            << entry.status << " " << entry.body.substr(0, 80);
    }
}

}  // namespace
}  // namespace zuvo::app::app_agents
