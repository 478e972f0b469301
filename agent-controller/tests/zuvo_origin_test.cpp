/*
 * Checks the rules for community origins, picture URLs and membership credential names.
 * normalize_zuvo_origin has to bring the different spellings of one community to a single wss
 * origin, since membership_credential_id builds a name from that text and another spelling would
 * give another name. Fixed cases pin the rules, and 600 generated origins are compared with the
 * answers of a Node judge.
 */
#include "agent-controller/config/zuvo_origin.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "testing/node_judge.hpp"

namespace zuvo::agent_controller::config {
namespace zuvo_origin_test {

const std::string refused = "Choose a secure zuvo origin without credentials, path or query";

TEST(ZuvoOrigin, NormalisesEveryWayOfWritingOneCommunity) {
    // The first case loses its outer spaces, turns https into wss, lowers the host's case, and
    // drops port 443, the default, and the closing slash. The split literal is needed because \xBC
    // followed by the letter c would be read as one longer hex escape.
    const std::pair<std::string, std::string> cases[] = {
        {"  HTTPS://Relay.Example.COM:443/ ", "wss://relay.example.com"},
        {"wss://relay.example.com", "wss://relay.example.com"},
        {"wss://relay.example.com:8443", "wss://relay.example.com:8443"},
        {"https://relay.example.com.:7000/", "wss://relay.example.com:7000"},
        {"wss://relay.example.com...", "wss://relay.example.com"},
        {"\xE3\x80\x80wss://b\xC3\xBC"
         "cher.example\xC2\xA0",
         "wss://xn--bcher-kva.example"},
        {"wss://[2001:DB8::1]:443", "wss://[2001:db8::1]"},
        {"wss://127.1", "wss://127.0.0.1"},
    };
    for (const auto& [input, canonical] : cases) {
        EXPECT_EQ(normalize_zuvo_origin(input), canonical) << input;
    }
}

TEST(ZuvoOrigin, RefusesAnythingButABareSecureOrigin) {
    // An empty query or fragment is refused for its mark alone, as in "/?" and "#". Hosts made
    // only of dots fail because nothing is left once trailing dots are removed.
    for (const char* input :
         {"http://relay.example.com", "ws://relay.example.com", "wss://user@relay.example.com",
          "wss://:secret@relay.example.com", "wss://relay.example.com/path", "wss://relay.example.com//",
          "wss://relay.example.com/?", "wss://relay.example.com#", "wss://relay.example.com?a=1",
          "relay.example.com", "wss://.", "wss://...", "", "not a url"}) {
        EXPECT_EQ(normalize_zuvo_origin(input), std::unexpected(refused)) << input;
    }
}

TEST(ZuvoOrigin, AgreesWithNodeOverGeneratedOrigins) {
    // Repeated empty strings, here and in the lists below, make plain origins more likely, so that
    // enough of them are accepted. U+0085 is Unicode white space that JavaScript's trim() leaves
    // in place, a spot where two implementations can easily differ.
    const std::vector<std::string> spaces = {"", "", " ", "\t", "\n", "\xC2\xA0", "\xE3\x80\x80", "\xC2\x85"};
    const std::vector<std::string> schemes = {"wss://",  "https://", "WSS://", "HtTpS://",
                                              "http://", "ws://",    "ftp://"};
    const std::vector<std::string> credentials = {"", "", "", "user@", ":pw@", "user:pw@", "@"};
    const std::vector<std::string> hosts = {
        "relay.example.com",
        "RELAY.Example.com",
        "relay.example.com.",
        "a..",
        "1.2.3.4",
        "1.2.3.4.",
        "0x7f.1",
        "[::1]",
        "[2001:DB8::1]",
        "xn--bcher-kva.example",
        "b\xC3\xBC"
        "cher.example",
        "%41.example",
        "...",
        ".",
        "a b",
        "exa_mple.com",
        "127.1",
        "999.1.1.1",
        "",
    };
    const std::vector<std::string> ports = {"", "", ":443", ":0443", ":80", ":8443", ":", ":65535", ":65536"};
    const std::vector<std::string> tails = {"", "", "/", "//", "/a", "/?", "/#", "?x", "#", "/%2F", "/."};
    // The fixed seed repeats the same origins from run to run. The distribution and the order in
    // which the operands of + are evaluated belong to the toolchain, so another compiler or
    // library may generate a different set.
    std::mt19937_64 engine(33);
    const auto pick = [&engine](const std::vector<std::string>& choices) {
        return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(engine)];
    };
    std::vector<std::string> origins;
    std::vector<std::string> lines;
    for (int index = 0; index < 600; ++index) {
        origins.push_back(pick(spaces) + pick(schemes) + pick(credentials) + pick(hosts) + pick(ports) +
                          pick(tails) + pick(spaces));
        // Origins can contain a line feed, so each is sent as a JSON string to keep it on one
        // line.
        lines.push_back(nlohmann::json(origins.back()).dump());
    }
    const auto answers = zuvo::testing::run_node_judge("zuvo_origins.mjs", lines);
    // The loop below pairs answers with origins by index, so the test has to stop here if the
    // counts differ.
    ASSERT_EQ(answers.size(), origins.size());
    for (std::size_t index = 0; index < origins.size(); ++index) {
        const auto judged = nlohmann::json::parse(answers[index]);
        const auto ours = normalize_zuvo_origin(origins[index]);
        // Accepted origins must match in their canonical text; for refused ones only the refusal
        // is compared, not its wording.
        if (judged.contains("ok")) {
            EXPECT_EQ(ours, judged["ok"].get<std::string>()) << origins[index];
        } else {
            // The message, and so *ours, is evaluated only when the check fails, which is just
            // when there is a value to read.
            EXPECT_FALSE(ours.has_value()) << origins[index] << " -> " << *ours;
        }
    }
}

TEST(PictureUrl, AcceptsOnlyHttpsWithoutCredentialsUpToItsLimit) {
    const std::string prefix = "https://cdn.example.com/";
    // The prefix has 24 characters, so 2,024 letters reach the limit of 2,048 and the next line
    // goes one over.
    EXPECT_TRUE(is_valid_picture_url(prefix + std::string(2048 - prefix.size(), 'a')));
    EXPECT_FALSE(is_valid_picture_url(prefix + std::string(2049 - prefix.size(), 'a')));
    // Unlike an origin, a picture URL may have a path, a query and a fragment.
    EXPECT_TRUE(is_valid_picture_url("https://cdn.example.com/a.png?size=2#top"));
    EXPECT_FALSE(is_valid_picture_url("http://cdn.example.com/a.png"));
    EXPECT_FALSE(is_valid_picture_url("https://user@cdn.example.com/a.png"));
    EXPECT_FALSE(is_valid_picture_url("https://:pw@cdn.example.com/a.png"));
    EXPECT_FALSE(is_valid_picture_url("/a.png"));
}

TEST(MembershipCredential, NamesTheKeyAndTheCanonicalCommunity) {
    const std::string key(64, 'a');
    const std::string identifier = membership_credential_id(key, "wss://relay.example.com");
    // The literal pins the whole name, so a change in how the part after the hyphen is made will
    // fail here.
    EXPECT_EQ(identifier, key + "-12f134c5dae480dc2884101c9ef54f1fc43f75ddfdc0a8a48bde8a3ec522c11f");
    EXPECT_NE(identifier, membership_credential_id(key, "wss://other.example.com"));
    // The function is given the normalized form; this spelling loses its upper case, port and
    // slash first and so yields the same name.
    EXPECT_EQ(membership_credential_id(key, *normalize_zuvo_origin("HTTPS://Relay.Example.com:443/")),
              identifier);
}

}  // namespace zuvo_origin_test
}  // namespace zuvo::agent_controller::config
