/*
 * Feeds a table of addresses to parse_relay_media_url and checks which are accepted. An accepted
 * one is https, carries no user, password, query or fragment, and has a path of /media/ followed
 * by 64 lower-case hex digits and an optional short suffix.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/relay/media/relay_media_url.hpp"

namespace zuvo::app::relay::media {
namespace {

TEST(RelayMediaUrl, AcceptsOnlyDigestPathsOnPlainRelayOrigins) {
    const std::string digest(64, 'a');
    const std::string mixed = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const std::string base = "https://relay.example.com/media/";
    // A suffix of 8 characters passes and one of 9 does not; a bare dot passes too. Of the
    // two-part suffixes, .thumb.jpg passes and .tar.gz does not. Upper case is fine in scheme and
    // host but not in digest or suffix. The x/../ path passes because it is resolved before the
    // check.
    const std::pair<std::string, bool> cases[] = {
        {base + mixed, true},
        {base + digest + ".jpg", true},
        {base + digest + ".webm", true},
        {base + digest + ".mp4", true},
        {base + digest + ".thumb.jpg", true},
        {base + digest + ".", true},
        {base + digest + ".a1b2c3d4", true},
        {"https://relay.example.com:8443/media/" + digest, true},
        {"HTTPS://Relay.Example.COM/media/" + digest, true},
        {base + digest + ".JPG", false},
        {base + digest + ".abcdefghij", false},
        {base + digest + ".abcdefghi", false},
        {base + digest + ".tar.gz", false},
        {base + std::string(64, 'A'), false},
        {base + std::string(63, 'a'), false},
        {base + std::string(65, 'a'), false},
        {"https://user@relay.example.com/media/" + digest, false},
        {"https://:secret@relay.example.com/media/" + digest, false},
        {"http://relay.example.com/media/" + digest, false},
        {base + digest + "?size=1", false},
        {base + digest + "#top", false},
        {"https://relay.example.com/files/" + digest, false},
        {base + digest + "/more", false},
        {"https://relay.example.com/media/x/../" + digest, true},
        {"https://relay.example.com/media", false},
        {"/media/" + digest, false},
    };
    for (const auto& [text, accepted] : cases) {
        const auto media = parse_relay_media_url(text);
        EXPECT_EQ(media.has_value(), accepted) << text;
        // Without this test, a refused address would be dereferenced while empty.
        if (media && accepted) {
            EXPECT_TRUE(media->pathname().starts_with("/media/")) << text;
        }
    }
    // An address already in normal form comes back unchanged, suffix included.
    EXPECT_EQ(parse_relay_media_url(base + digest + ".jpg")->href(), base + digest + ".jpg");
}
}  // namespace
}  // namespace zuvo::app::relay::media
