#include "app/relay/media/local_media_url.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/url/percent_encoding.hpp"

namespace zuvo::app::relay::media {
namespace {

const std::string relay_media = "https://relay.example/media/" + std::string(64, 'c') + ".png";

std::string encoded(const std::string& address) {
    std::string path;
    // The userinfo set also encodes colons and slashes, so the whole address becomes one path
    // segment that starts with "https%3A%2F%2Frelay.example%2Fmedia%2F".
    url::append_percent_encoded(path, address, url::EncodeSet::Userinfo);
    return path;
}

TEST(LocalMediaUrl, OnlyTheTwoLocalFormsOfARelayMediaUrlAreRead) {
    struct Case {
        std::string text;
        bool read;
    };
    const std::string path = "/" + encoded(relay_media);
    const Case cases[] = {
        {"zuvo-media://localhost" + path, true},
        {"http://zuvo-media.localhost" + path, true},
        {"HTTP://ZUVO-MEDIA.LOCALHOST" + path, true},
        {"https://zuvo-media.localhost" + path, false},
        {"http://zuvo-media.localhost:8080" + path, false},
        {"zuvo-media://localhost:1" + path, false},
        {"http://user@zuvo-media.localhost" + path, false},
        {"http://user:pw@zuvo-media.localhost" + path, false},
        {"http://zuvo-media.localhost" + path + "?size=2", false},
        {"http://zuvo-media.localhost" + path + "?", false},
        {"http://zuvo-media.localhost" + path + "#top", false},
        {"zuvo-media://elsewhere" + path, false},
        {"http://localhost" + path, false},
        {"zuvo-media://localhost/%FF", false},
        {"zuvo-media://localhost/" + encoded("https://relay.example/media/" + std::string(64, 'C')), false},
        {"zuvo-media://localhost/" + encoded("http://relay.example/media/" + std::string(64, 'c')), false},
        {"not a url", false},
    };
    for (const Case& entry : cases) {
        const auto parsed = parse_local_media_url(entry.text);
        EXPECT_EQ(parsed.has_value(), entry.read) << entry.text;
        // Checking both flags keeps a wrongly accepted address to one failure, instead of adding a
        // second about its text.
        if (parsed && entry.read) {
            EXPECT_EQ(parsed->href(), relay_media);
        }
    }
}

}  // namespace
}  // namespace zuvo::app::relay::media
