/*
 * Builds authorization headers for media requests with a test signer and a fixed clock, then
 * decodes them to look at the signed event. One helper runs the coroutine to its end, so each test
 * sees a plain result: the header or an error text. Since the time never moves, tags and event ids
 * can be compared exactly.
 */
#include <gtest/gtest.h>

#include "app/relay/media/media_authorization.hpp"
#include "testing/app/relay_fixture.hpp"

namespace zuvo::app::relay::media {
namespace {

using testing::decode_authorization;
using testing::KeySigner;
using testing::run_to_end;

// A whole number of seconds, so the creation time and the expiry derived from it can be written
// out in the expectations.
const auto fixed_clock = [] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
};

// The address is dereferenced without a check, so it must parse. The defaults cover the ordinary
// case; a test passes its own signer or clock to provoke a failure or to look at the signer
// afterwards.
std::expected<std::string, std::string> authorize(
    std::string url_text, std::vector<crypto::Tag> extra_tags = {},
    std::shared_ptr<KeySigner> signer = std::make_shared<KeySigner>(), RelayClock clock = fixed_clock) {
    return run_to_end(fetch_media_authorization(signer, *url::Url::parse(url_text), "get", "Get zuvo-media",
                                                std::move(extra_tags), std::move(clock)));
}

TEST(MediaAuthorizationTest, EventNamesTheActionServerAndExpiry) {
    const auto header = authorize("https://media.example/media/abc?x=1");
    ASSERT_TRUE(header) << header.error();
    const nlohmann::json event = decode_authorization(*header);
    EXPECT_EQ(event.at("kind"), 24242);
    EXPECT_EQ(event.at("content"), "Get zuvo-media");
    EXPECT_EQ(event.at("created_at"), 1'700'000'000);
    // The expiry is the creation time plus 60 seconds, 1700000000 + 60 = 1700000060, and is
    // carried as text. Path and query of the address appear nowhere in the tags.
    EXPECT_EQ(
        event.at("tags"),
        nlohmann::json::parse(R"([["t","get"],["server","media.example"],["expiration","1700000060"]])"));

    // Extra tags come before the standard ones, the host is put in lower case, and a port other
    // than the scheme's default stays in the server tag.
    const nlohmann::json with_port = decode_authorization(
        *authorize("https://Media.Example:8443/media/abc", {{"x", std::string(64, 'a')}}));
    EXPECT_EQ(with_port.at("tags"),
              nlohmann::json::parse(
                  R"([["x",")" + std::string(64, 'a') +
                  R"("],["t","get"],["server","media.example:8443"],["expiration","1700000060"]])"));
    // The default port is not named.
    EXPECT_EQ(decode_authorization(*authorize("https://media.example:443/m")).at("tags").at(1).at(1),
              "media.example");
}

TEST(MediaAuthorizationTest, CarriesNoNonceSoEqualRequestsSignTheSameEvent) {
    const nlohmann::json first = decode_authorization(*authorize("https://media.example/m"));
    const nlohmann::json second = decode_authorization(*authorize("https://media.example/m"));
    // The id is a hash over the event's fields, so equal ids mean that nothing random went in.
    // With a real clock, two requests in different seconds would differ.
    EXPECT_EQ(first.at("id"), second.at("id"));
}

TEST(MediaAuthorizationTest, FailuresPassTheirTextOn) {
    EXPECT_EQ(
        authorize("https://media.example/m", {}, std::make_shared<KeySigner>("Relay event is too large"))
            .error(),
        "Relay event is too large");
    // The test keeps its own reference to the signer so that it can read the request count after
    // the call.
    auto signer = std::make_shared<KeySigner>();
    EXPECT_EQ(authorize("https://media.example/m", {}, signer,
                        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(-5)); })
                  .error(),
              "System clock is unavailable");
    // A time before 1970 is refused before the signer is asked, so no signature is spent on an
    // event that could not be dated.
    EXPECT_EQ(signer->signatures_requested, 0);
}

}  // namespace
}  // namespace zuvo::app::relay::media
