/*
 * Checks the URLs and signed events an agent uses to talk to its community's relay. The fixture
 * holds one agent, its matching key, a settable clock and a seeded random source; tests copy the
 * agent, or move the clock, to reach other cases. The requests derive their addresses from the
 * agent's relay, and several tests pass a stranger's key to see it refused. Time comes from the
 * clock, so stamps and expiries can be compared with exact numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent-controller/app_agent/agent_authorizations.hpp"
#include "agent-controller/app_agent/agent_events.hpp"
#include "agent-controller/app_agent/relay_urls.hpp"
#include "agent-controller/tests/agent_fixtures.hpp"
#include "core/crypto/event_signing.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::agent_controller::app_agent {
namespace agent_relay_requests_test {

using crypto::Tag;

// Sixty-four lowercase hex digits, the form media names and upload digests must have.
const std::string hash(64, 'e');

class AgentRelayRequests : public ::testing::Test {
protected:
    // The pubkey has to come from m_key, because requests signed with another key fail with "Agent
    // identity changed". The attestation is JSON text with spaces around it, and its third element
    // is empty; both must survive parsing, giving the tag auth, owner, "", sig.
    AgentRelayRequests() {
        m_agent.pubkey = m_key.pubkey;
        m_agent.relay = "wss://relay.example.com";
        m_agent.owner = testing::agent_key_of(0x52).pubkey;
        m_agent.auth = R"( ["auth","owner","","sig"] )";
        m_agent.name = "Scout";
    }
    // Works on a copy, so the fixture's agent keeps its relay for later checks in the same test.
    records::AppAgent agent_on(std::string relay) const {
        records::AppAgent agent = m_agent;
        agent.relay = std::move(relay);
        return agent;
    }

    const secret::AgentKey m_key = testing::agent_key_of(0x51);
    records::AppAgent m_agent;
    // The 250 milliseconds don't show in created_at, which is whole seconds, but appear as the
    // "ms" tag of signed agent events.
    testing::SetWallClock m_clock{testing::SetWallClock::at_seconds(1'700'000'000, 250)};
    zuvo::testing::SeededRandomSource m_random{106};
    // Members are initialised in declaration order, so the clock and the random source must stay
    // above the sources built from them.
    secret::AgentSources m_sources{m_clock, m_random};
};

// The wss scheme becomes https and a port is kept. The server name has no scheme but does include
// the port, as in relay.example.com:8443.
TEST_F(AgentRelayRequests, DerivesTheCommunityUrlsFromTheRelay) {
    EXPECT_EQ(agent_events_url(m_agent), "https://relay.example.com/events");
    EXPECT_EQ(agent_upload_url(m_agent), "https://relay.example.com/upload");
    EXPECT_EQ(agent_profile_search_url(m_agent), "https://relay.example.com/profiles/search");
    EXPECT_EQ(agent_query_url(m_agent), "https://relay.example.com/query");
    EXPECT_EQ(agent_server_name(m_agent), "relay.example.com");
    const records::AppAgent ported = agent_on("wss://relay.example.com:8443");
    EXPECT_EQ(agent_events_url(ported), "https://relay.example.com:8443/events");
    EXPECT_EQ(agent_server_name(ported), "relay.example.com:8443");
}

TEST_F(AgentRelayRequests, ConfinesMediaToTheCommunitysOwnFiles) {
    const std::string prefix = "https://relay.example.com/media/";
    // Each pair is an input and its canonical URL. Surrounding whitespace is trimmed, a bare hash
    // is placed under the community's media path, and an extension may have up to eight
    // characters.
    const std::pair<std::string, std::string> accepted[] = {
        {" " + prefix + hash + ".png\n", prefix + hash + ".png"},
        {hash + ".webp", prefix + hash + ".webp"},
        {hash, prefix + hash},
        {prefix + hash + ".thumb.jpg", prefix + hash + ".thumb.jpg"},
        {prefix + hash + ".12345678", prefix + hash + ".12345678"},
    };
    for (const auto& [url, canonical] : accepted) {
        EXPECT_EQ(check_agent_media_url(m_agent, url), canonical) << url;
    }
    std::string upper = hash;
    upper[0] = 'E';
    const std::string foreign = "Agents fetch only their zuvo's media";
    // The near misses: an uppercase digit in the hash, nine characters of extension, a capital in
    // it, a double suffix other than .thumb.jpg, an empty extension, another host or folder, an
    // extra path segment, a 63-digit hash and an empty string.
    for (const std::string& url :
         {prefix + upper, prefix + hash + ".123456789", prefix + hash + ".Png", prefix + hash + ".thumb.png",
          prefix + hash + ".tar.gz", prefix + hash + ".", "https://other.example/media/" + hash,
          "https://relay.example.com/files/" + hash, prefix + "x/" + hash, prefix + hash.substr(1),
          std::string()}) {
        EXPECT_EQ(check_agent_media_url(m_agent, url), std::unexpected(foreign)) << url;
    }
    EXPECT_TRUE(verify_agent_media(m_agent, prefix + hash + ".png", hash).has_value());
    // A thumbnail passes although the digest differs from the hash in its name. The same digest is
    // refused for the full file below.
    EXPECT_TRUE(verify_agent_media(m_agent, prefix + hash + ".thumb.jpg", std::string(64, '0')).has_value());
    const std::string mismatch = "Media did not match its SHA-256";
    EXPECT_EQ(verify_agent_media(m_agent, prefix + hash, std::string(64, '0')), std::unexpected(mismatch));
    // The digest must match as a whole: the right 64 digits followed by one more still fail.
    EXPECT_EQ(verify_agent_media(m_agent, prefix + hash, hash + "0"), std::unexpected(mismatch));
    // The digest matches here, so the answer shows that the URL is checked even then.
    EXPECT_EQ(verify_agent_media(m_agent, "https://other.example/media/" + hash, hash),
              std::unexpected(foreign));
}

TEST_F(AgentRelayRequests, AuthorisesMediaFetchesAndUploads) {
    const auto fetch = agent_media_request(m_agent, m_key, m_clock);
    ASSERT_TRUE(fetch.has_value()) << fetch.error();
    EXPECT_EQ(fetch->kind, 24242);
    EXPECT_EQ(fetch->content, "Get media");
    // The expiry is the clock's 1700000000 plus 60. Tags are compared as a whole vector, so their
    // order matters too.
    EXPECT_EQ(fetch->tags, (std::vector<Tag>{
                               {"t", "get"}, {"expiration", "1700000060"}, {"server", "relay.example.com"}}));
    EXPECT_EQ(fetch->created_at, 1'700'000'000u);
    EXPECT_TRUE(crypto::verify_signed_event(*fetch));

    // An upload also names the file's hash in an "x" tag, and its server tag carries the relay's
    // port.
    const auto upload = agent_upload_request(agent_on("wss://relay.example.com:8443"), m_key, hash, m_clock);
    ASSERT_TRUE(upload.has_value()) << upload.error();
    EXPECT_EQ(upload->content, "Upload file");
    EXPECT_EQ(upload->tags, (std::vector<Tag>{{"t", "upload"},
                                              {"x", hash},
                                              {"expiration", "1700000060"},
                                              {"server", "relay.example.com:8443"}}));
    std::string upper = hash;
    upper[3] = 'E';
    // An uppercase digit, 63 digits and 65 digits are all refused before an event is signed.
    for (const std::string& digest : {upper, hash.substr(1), hash + "e"}) {
        EXPECT_EQ(agent_upload_request(m_agent, m_key, digest, m_clock),
                  std::unexpected(std::string("Invalid upload hash")));
    }
    const secret::AgentKey stranger = testing::agent_key_of(0x53);
    EXPECT_EQ(agent_media_request(m_agent, stranger, m_clock),
              std::unexpected(std::string("Agent identity changed")));
    // A time before the epoch can't be an event stamp, so it counts as having no clock. This comes
    // last because the clock stays changed for the rest of the test.
    m_clock.set(testing::SetWallClock::at_seconds(-5));
    EXPECT_EQ(agent_media_request(m_agent, m_key, m_clock),
              std::unexpected(std::string("System clock is unavailable")));
}

TEST_F(AgentRelayRequests, MediaAuthorisationsExpireSixtySecondsAfterTheirOwnStamp) {
    const testing::TickingWallClock ticking(1'700'000'000);
    for (const auto& signed_event : {agent_media_request(m_agent, m_key, ticking),
                                     agent_upload_request(m_agent, m_key, hash, ticking)}) {
        ASSERT_TRUE(signed_event.has_value()) << signed_event.error();
        const auto expiration =
            std::ranges::find(signed_event->tags, "expiration", [](const Tag& tag) { return tag.at(0); });
        ASSERT_NE(expiration, signed_event->tags.end());
        // Compares the expiry with the event's own created_at and not with a fixed number. If the
        // two came from separate clock readings, the gap could differ from 60.
        EXPECT_EQ(expiration->at(1), std::to_string(signed_event->created_at + 60));
    }
}

TEST_F(AgentRelayRequests, PostsOnlyToTheThreeCommunityEndpoints) {
    // The address goes into the first tag, "u", exactly as passed in.
    for (const std::string& url :
         {agent_events_url(m_agent), agent_query_url(m_agent), agent_profile_search_url(m_agent)}) {
        const auto event = agent_post_authorization(m_agent, m_key, url, "{}", m_sources);
        ASSERT_TRUE(event.has_value()) << event.error();
        EXPECT_EQ(event->tags.at(0), (Tag{"u", url}));
    }
    // Addresses must match exactly: the agent's own upload URL, a trailing slash on a permitted
    // one and the wss form of the events URL are refused as firmly as another host.
    for (const std::string& url :
         {agent_upload_url(m_agent), agent_events_url(m_agent) + "/",
          std::string("https://other.example/events"), std::string("wss://relay.example.com/events")}) {
        EXPECT_EQ(agent_post_authorization(m_agent, m_key, url, "{}", m_sources),
                  std::unexpected(std::string("Agents post only to their zuvo")))
            << url;
    }
    EXPECT_EQ(agent_post_authorization(m_agent, testing::agent_key_of(0x53), agent_events_url(m_agent), "",
                                       m_sources),
              std::unexpected(std::string("Agent identity changed")));
}

TEST_F(AgentRelayRequests, AuthorisesRepositoryReadsWithTheOwnerAttestation) {
    const std::string owner(64, 'c');
    // The repository address is built from the relay, the owner and the name, with ".git" added.
    // The owner's attestation follows the address and method tags.
    const auto authorization = agent_git_authorization(m_agent, m_key, owner, "my-repo.v2_x", m_clock);
    ASSERT_TRUE(authorization.has_value()) << authorization.error();
    const std::string url = "https://relay.example.com/git/" + owner + "/my-repo.v2_x.git";
    EXPECT_EQ(authorization->url, url);
    EXPECT_EQ(authorization->event.kind, 27235);
    EXPECT_EQ(authorization->event.content, "");
    EXPECT_EQ(authorization->event.tags,
              (std::vector<Tag>{{"u", url}, {"method", "GET"}, {"auth", "owner", "", "sig"}}));
    EXPECT_TRUE(agent_git_authorization(m_agent, m_key, owner, "a", m_clock).has_value());
    std::string upper_owner = owner;
    upper_owner[0] = 'C';
    const std::string invalid = "Invalid repository";
    // An empty name, a leading dot, two dots in a row, a slash, a space and 65 characters are
    // refused. Dots, hyphens and underscores inside a name are fine, as "my-repo.v2_x" shows.
    for (const std::string& name : {std::string(), std::string(".hidden"), std::string("a..b"),
                                    std::string("a/b"), std::string("a b"), std::string(65, 'r')}) {
        EXPECT_EQ(agent_git_authorization(m_agent, m_key, owner, name, m_clock), std::unexpected(invalid))
            << name;
    }
    // The repository owner must be lowercase hex, and a bad one gets the same message as a bad
    // name.
    EXPECT_EQ(agent_git_authorization(m_agent, m_key, upper_owner, "repo", m_clock),
              std::unexpected(invalid));
}

TEST_F(AgentRelayRequests, SignsPermittedEventsWithinTheirLimits) {
    const std::string unpermitted =
        "Agents can sign messages, edits, reactions, deletions, notes, channel changes, repositories and "
        "artifacts only";
    const std::string too_large = "Agent event is too large";
    EXPECT_EQ(sign_agent_event(m_agent, m_key, 1, "", {}, m_clock), std::unexpected(unpermitted));
    // The permitted kinds are not one range: 9000 and 9022 pass while 9003 and 9009 between them
    // don't, and 30023 passes while 30024 doesn't. A change to the set needs both lists updated.
    for (const std::uint16_t kind : {5, 7, 9, 9000, 9022, 20002, 30023, 30617, 40003, 40100, 41010, 45010}) {
        EXPECT_TRUE(sign_agent_event(m_agent, m_key, kind, "", {}, m_clock).has_value()) << kind;
    }
    for (const std::uint16_t kind : {0, 1, 6, 9003, 9009, 30024, 45011}) {
        EXPECT_EQ(sign_agent_event(m_agent, m_key, kind, "", {}, m_clock), std::unexpected(unpermitted))
            << kind;
    }
    // These values sit right at the limits: 256 tags from the caller, 65536 bytes of content, and
    // a tag whose parts add up to 4000 + 96 = 4096 bytes.
    const std::vector<Tag> full(256, Tag{"h", "x"});
    const Tag widest{std::string(4000, 'a'), std::string(96, 'b')};
    const auto signed_full = sign_agent_event(m_agent, m_key, 9, std::string(65'536, 'c'), full, m_clock);
    ASSERT_TRUE(signed_full.has_value()) << signed_full.error();
    // The auth and ms tags are appended after the caller's 256 and don't count against that limit,
    // hence 258.
    ASSERT_EQ(signed_full->tags.size(), 258u);
    EXPECT_EQ(signed_full->tags[256], (Tag{"auth", "owner", "", "sig"}));
    EXPECT_EQ(signed_full->tags[257], (Tag{"ms", "250"}));
    EXPECT_TRUE(sign_agent_event(m_agent, m_key, 9, "", {widest}, m_clock).has_value());

    std::vector<Tag> too_many = full;
    too_many.push_back({"h", "y"});
    Tag too_wide = widest;
    too_wide.push_back("c");
    // Each case goes one step past a limit: one byte of content, a 257th tag, and a tag of 4097
    // bytes. The last has an empty tag, which is refused with the same message.
    const std::vector<std::pair<std::string, std::vector<Tag>>> refused = {
        {std::string(65'537, 'c'), {}}, {"", too_many}, {"", {too_wide}}, {"", {{"e", "x"}, {}}}};
    for (const auto& [content, tags] : refused) {
        EXPECT_EQ(sign_agent_event(m_agent, m_key, 9, content, tags, m_clock), std::unexpected(too_large));
    }
}

TEST_F(AgentRelayRequests, PublishesProfilesAfterTheOneBefore) {
    const auto bare = agent_profile_event(m_agent, m_key, m_clock);
    ASSERT_TRUE(bare.has_value()) << bare.error();
    EXPECT_EQ(bare->kind, 0);
    // Fields that aren't set are left out, and the keys come in alphabetical order. Unlike other
    // signed events, a profile gets no ms tag.
    EXPECT_EQ(bare->content, R"({"bot":true,"name":"Scout"})");
    EXPECT_EQ(bare->tags, (std::vector<Tag>{{"auth", "owner", "", "sig"}}));
    EXPECT_EQ(bare->created_at, 1'700'000'000u);

    records::AppAgent described = m_agent;
    // Spaces at the ends and quotes are part of the name: they are published as they stand, with
    // the quotes escaped in the JSON.
    described.name = " Scout \"7\" ";
    described.about = "Finds \\ things";
    described.picture = "https://cdn.example/p.png";
    // The last profile is stamped an hour ahead of the clock. The next must be newer to replace
    // it, so it takes 1700003600 + 1 instead of the clock's 1700000000.
    described.profile = records::Published{"old", std::nullopt, std::nullopt, 1'700'003'600};
    const auto later = agent_profile_event(described, m_key, m_clock);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(
        later->content,
        R"({"about":"Finds \\ things","bot":true,"name":" Scout \"7\" ","picture":"https://cdn.example/p.png"})");
    EXPECT_EQ(later->created_at, 1'700'003'601u);

    described.name = "two\nlines";
    EXPECT_EQ(agent_profile_event(described, m_key, m_clock),
              std::unexpected(std::string("Name the agent in one line")));
}

// Compares the name, about text and picture with those last published; with nothing published, the
// profile is never current. An empty picture is not the same as none, so setting it on one side
// makes the two differ until the other side has it too.
TEST_F(AgentRelayRequests, KnowsWhenThePublishedProfileIsCurrent) {
    records::AppAgent agent = m_agent;
    EXPECT_FALSE(agent_profile_is_current(agent));
    agent.profile = records::Published{"Scout", std::nullopt, std::nullopt, 1};
    EXPECT_TRUE(agent_profile_is_current(agent));
    agent.profile->picture = "";
    EXPECT_FALSE(agent_profile_is_current(agent));
    agent.picture = "";
    EXPECT_TRUE(agent_profile_is_current(agent));
    agent.about = "new";
    EXPECT_FALSE(agent_profile_is_current(agent));
}

TEST_F(AgentRelayRequests, RefusesAnUnreadableAttestationOnlyWhereItIsCarried) {
    records::AppAgent agent = m_agent;
    const std::string invalid = "Invalid owner authorization";
    // The attestation must be one JSON array of strings with nothing after it. These are empty
    // text, a number in the array, trailing text, an object and text that isn't JSON.
    for (const char* auth : {"", "[1]", R"(["a"] x)", R"({"a":"b"})", "not json"}) {
        agent.auth = auth;
        EXPECT_EQ(agent_profile_event(agent, m_key, m_clock), std::unexpected(invalid)) << auth;
        EXPECT_EQ(sign_agent_event(agent, m_key, 9, "", {}, m_clock), std::unexpected(invalid));
        EXPECT_EQ(agent_git_authorization(agent, m_key, std::string(64, 'c'), "repo", m_clock),
                  std::unexpected(invalid));
        // Media fetches and posts don't carry the attestation, so an unreadable one must not stop
        // them.
        EXPECT_TRUE(agent_media_request(agent, m_key, m_clock).has_value());
        EXPECT_TRUE(
            agent_post_authorization(agent, m_key, agent_events_url(agent), "", m_sources).has_value());
    }
}

TEST_F(AgentRelayRequests, StampsMemoryEntriesAfterTheLastOne) {
    // The last entry has the same second as the clock, so the new one moves to 1700000001. With a
    // last stamp of 5 the clock is already later and is used unchanged.
    const auto next = agent_memory_request(m_agent, m_key, "core", "profile", 1'700'000'000, m_sources);
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(next->created_at, 1'700'000'001u);
    EXPECT_EQ(next->tags.at(1), (Tag{"p", m_agent.owner}));
    EXPECT_EQ(agent_memory_request(m_agent, m_key, "core", "v", 5, m_sources)->created_at, 1'700'000'000u);
    // Adding one to the largest 64-bit value would wrap to zero and make the entry the oldest, so
    // the stamp stays at the maximum.
    EXPECT_EQ(agent_memory_request(m_agent, m_key, "core", "v", UINT64_MAX, m_sources)->created_at,
              UINT64_MAX);
    EXPECT_EQ(agent_memory_request(m_agent, testing::agent_key_of(0x53), "core", "v", 0, m_sources),
              std::unexpected(std::string("Agent identity changed")));
}

}  // namespace agent_relay_requests_test
}  // namespace zuvo::agent_controller::app_agent
