/*
 * Pins which refusal wins when a sidebar plaintext breaks more than one rule, and how large a
 * plaintext may be. The first half calls `sidebar_plaintext` with bad inputs and reads the error
 * text. The second half takes a payload of exactly the limit through signing and decoding with a
 * fixture identity and expects the same JSON back.
 */
#include "app/relay/private_records/sidebar_records.hpp"

#include <gtest/gtest.h>

#include "app/identity/identity_operations.hpp"
#include "app/identity/identity_private_records.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/json/json.hpp"
#include "testing/app/identity_fixture.hpp"

namespace zuvo::app::relay::private_records {
namespace {

// A "channel-sort" payload, whose group values may be any text, of exactly `bytes` bytes.
nlohmann::json sort_payload_of_size(std::size_t bytes) {
    nlohmann::json payload = {{"version", 1}, {"groups", {{"g", ""}}}};
    // The envelope is dumped with an empty value first: {"groups":{"g":""},"version":1} is 31
    // bytes, so a size of 100 needs 69 fillers. An 'x' is never escaped, so each adds one byte.
    // `bytes` must not be below 31, or the unsigned subtraction wraps.
    payload["groups"]["g"] = std::string(bytes - json::dump(payload).size(), 'x');
    return payload;
}

TEST(SidebarRecords, CoordinateFirstThenPayloadThenBudget) {
    EXPECT_EQ(sidebar_plaintext("channel-stars", nullptr).error(), "Invalid sidebar payload");
    // The null payload is wrong here too, yet the coordinate's error is the one returned.
    EXPECT_EQ(sidebar_plaintext("channel-star", nullptr).error(), "Invalid sidebar coordinate");
    EXPECT_EQ(sidebar_plaintext("CHANNEL-SORT", sort_payload_of_size(100)).error(),
              "Invalid sidebar coordinate");
    // One byte past the limit of 131,072 that passes below.
    EXPECT_EQ(sidebar_plaintext("channel-sort", sort_payload_of_size(131'073)).error(),
              "Sidebar plaintext budget exceeded");
    // Written with its keys in byte order, whatever order they came in.
    EXPECT_EQ(sidebar_plaintext("main-agent", nlohmann::json::parse(R"({"version":1,"agent":")" +
                                                                    std::string(64, 'b') + "\"}"))
                  .value(),
              R"({"agent":")" + std::string(64, 'b') + R"(","version":1})");

    // The largest plaintext seals into an event within the sidebar's own limit, and opens back.
    zuvo::testing::IdentityFixture person;
    person.save_identity_text(zuvo::testing::IdentityFixture::nsec_of(83));
    person.rebuild_host();
    const auto plaintext = sidebar_plaintext("channel-sort", sort_payload_of_size(131'072));
    ASSERT_TRUE(plaintext);
    ASSERT_EQ(plaintext->size(), 131'072u);
    const auto event = identity::identity_sign_sidebar(*person.host, *plaintext, "channel-sort", 5);
    ASSERT_TRUE(event) << event.error();
    EXPECT_EQ(event->tags, (std::vector<crypto::Tag>{{"d", "channel-sort"}, {"t", "channel-sort"}}));
    const auto decoded = identity::identity_decode_sidebar(*person.host, {crypto::signed_event_json(*event)});
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ((*decoded)["channel-sort"], sort_payload_of_size(131'072));
}

}  // namespace
}  // namespace zuvo::app::relay::private_records
