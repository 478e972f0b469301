/*
 * Runs check_pairing_request on literal tables of id, viewer and community texts. The refused rows
 * expect one exact message each, and the accepted rows expect the community's href and the id as
 * it was given. No pairing state, task or network is involved, so the rows are independent of one
 * another.
 */
#include <gtest/gtest.h>

#include "app/pairing/pairing_request.hpp"

namespace zuvo::app::pairing {
namespace {

// 36 characters, the length an id must have; the refused rows try 35 and 37.
const std::string good_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string good_viewer(64, 'a');
// A run of one character and then a tail, written out so that the texts stay readable.
std::string repeated_then(std::size_t count, char character, std::string_view tail) {
    // A count of 35 with the tail "g" gives 36 characters, so that row is refused for its last
    // character and not for its length.
    std::string text(count, character);
    text.append(tail);
    return text;
}

std::string padded(std::string_view text, std::size_t length) {
    std::string padded_text(text);
    padded_text.resize(length, ' ');
    return padded_text;
}

constexpr std::string_view bare_url_text =
    "Enter a https:// or wss:// zuvo URL without a path or account details.";

// The row with a 63-character viewer and "no url" has two faults and expects the account message,
// which pins the viewer check before the URL check.
TEST(PairingRequest, ChecksEachTextInOrder) {
    struct Case {
        std::string id;
        std::string viewer;
        std::string community;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {std::string(35, '-'), good_viewer, "https://relay.example", "Unsupported pairing request."},
        {"0f8fad5b-d9cb-469f-a165-70867728950e0", good_viewer, "https://relay.example",
         "Unsupported pairing request."},
        {repeated_then(35, 'a', "g"), good_viewer, "https://relay.example", "Unsupported pairing request."},
        {good_id, std::string(63, 'a'), "no url", "Choose your Zuvo account before pairing."},
        {good_id, repeated_then(63, 'a', "z"), "https://relay.example",
         "Choose your Zuvo account before pairing."},
        {good_id, good_viewer, "relay.example", "Enter a secure zuvo URL."},
        {good_id, good_viewer, "http://relay.example", std::string(bare_url_text)},
        {good_id, good_viewer, "ws://relay.example", std::string(bare_url_text)},
        {good_id, good_viewer, "https://relay.example/room", std::string(bare_url_text)},
        {good_id, good_viewer, "https://relay.example/?", std::string(bare_url_text)},
        {good_id, good_viewer, "https://relay.example/#", std::string(bare_url_text)},
        {good_id, good_viewer, "https://person@relay.example", std::string(bare_url_text)},
        {good_id, good_viewer, "https://:secret@relay.example", std::string(bare_url_text)},
        // The URL reader drops the trailing blanks, but the text itself is over the limit.
        {good_id, good_viewer, padded("https://relay.example/", 2049), std::string(bare_url_text)},
    };
    for (const Case& entry : cases) {
        const auto checked = check_pairing_request(entry.id, entry.viewer, entry.community);
        // Ends the test on an accepted request, because error() may only be read from a refusal.
        ASSERT_FALSE(checked) << entry.community;
        EXPECT_EQ(checked.error(), entry.refusal) << entry.id << " " << entry.community;
    }
}

// Ids may be all hyphens and hex digits may be in either case. A text of exactly 2048 characters
// passes, one less than the refused row above.
TEST(PairingRequest, AcceptsSecureOriginsAndAddressesThemOverHttps) {
    struct Case {
        std::string id;
        std::string viewer;
        std::string community;
        std::string href;
    };
    const std::vector<Case> cases = {
        {std::string(36, '-'), good_viewer, "https://relay.example", "https://relay.example/"},
        {good_id, std::string(64, 'F'), "wss://relay.example:7443", "https://relay.example:7443/"},
        {good_id, good_viewer, "wss://relay.example/", "https://relay.example/"},
        {good_id, good_viewer, padded("https://relay.example/", 2048), "https://relay.example/"},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", good_viewer, "HTTPS://Relay.Example:443",
         "https://relay.example/"},
    };
    for (const Case& entry : cases) {
        const auto checked = check_pairing_request(entry.id, entry.viewer, entry.community);
        ASSERT_TRUE(checked) << entry.community << ": " << checked.error();
        // The href is normalized: wss becomes https, the host is lower-cased and port 443 is
        // dropped as the default, while 7443 stays.
        EXPECT_EQ(checked->community.href(), entry.href);
        // The id keeps its case, since later calls name the pairing by this text.
        EXPECT_EQ(checked->id, entry.id);
    }
}

}  // namespace
}  // namespace zuvo::app::pairing
