// The Google client settings, the form encoder, the account key rule, the access-token cache,
// the refresh-token store and the account records.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_agents/agent_state_store.hpp"
#include "app/google/access_token_cache.hpp"
#include "app/google/google_accounts.hpp"
#include "app/google/google_host.hpp"
#include "app/google/google_token_store.hpp"
#include "app/identity/secure_store.hpp"
#include "core/url/form_urlencoded.hpp"
#include "testing/app/google_fixture.hpp"
#include "testing/held_lock.hpp"

namespace zuvo::app::google {
namespace {

using namespace std::chrono_literals;

TEST(GoogleSettings, BlankTextsLeaveTheBuildWithoutAClientAndOthersAreTrimmed) {
    EXPECT_FALSE(google_client_settings("", "secret"));
    // The ideographic space counts as blank, and the no-break space below is trimmed, so blankness
    // follows Unicode and not just ASCII. One blank text is enough to leave the build without a
    // client.
    EXPECT_FALSE(google_client_settings("id", " \t\u3000"));
    const auto client = google_client_settings("  id.apps\n", "\u00a0secret ");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->client_id, "id.apps");
    EXPECT_EQ(client->client_secret.view(), "secret");
    // The default build carries no client.
    EXPECT_FALSE(built_in_google_client_settings());
}

TEST(GoogleForm, EncodesPairsInTheirOrderAsTheFormSerializerDoes) {
    struct Case {
        url::FormPairs pairs;
        std::string_view encoded;
    };
    // Space becomes "+", so a real plus has to be %2B. The form rules leave * - . _ as they are
    // but encode the tilde, unlike the usual URL encoding. An empty value keeps its equals sign,
    // and text beyond ASCII is encoded byte by byte.
    const Case cases[] = {
        {{{"redirect_uri", "http://127.0.0.1:49152"}, {"e", ""}},
         "redirect_uri=http%3A%2F%2F127.0.0.1%3A49152&e="},
        {{{"scope", "openid email"}, {"x", "a*-._~+/"}}, "scope=openid+email&x=a*-._%7E%2B%2F"},
        {{{"token", "\xc3\xa9"}}, "token=%C3%A9"},
        {{}, ""},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(url::form_urlencode_pairs(entry.pairs), entry.encoded);
    }
}

// Capitals are refused instead of being lowered, so one account cannot appear under two spellings
// in file and credential names.
TEST(GoogleAccountKey, OnlySixtyFourLowercaseHexadecimalCharactersPass) {
    EXPECT_TRUE(require_account_key(std::string(64, 'f')));
    for (const std::string& key : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "A",
                                   std::string(63, 'a') + "g", std::string()}) {
        EXPECT_EQ(require_account_key(key).error(), "Invalid account key") << key;
    }
}

TEST(AccessTokenCacheTest, ATokenServesUntilAMinuteBeforeGooglesExpiry) {
    const auto clock = std::make_shared<zuvo::testing::ManualClock>();
    AccessTokenCache cache(clock);
    cache.cache("a", SecretBytes(std::string_view("one")), 3600);
    // Of 3600 seconds the last 60 are held back, which leaves 3540: at 3539 the token is still
    // served, and one second later it is gone. The margin keeps a token from running out while a
    // request is on its way.
    clock->advance(3539s);
    ASSERT_TRUE(cache.look_up("a"));
    EXPECT_EQ(cache.look_up("a")->view(), "one");
    clock->advance(1s);
    EXPECT_FALSE(cache.look_up("a"));

    // A lifetime of a minute or less leaves nothing to serve. With 59 and 0 the subtraction of the
    // margin must not wrap round, which would turn an expired token into a nearly endless one.
    for (const std::uint64_t expires_in : {60u, 59u, 0u}) {
        cache.cache("b", SecretBytes(std::string_view("short")), expires_in);
        EXPECT_FALSE(cache.look_up("b")) << expires_in;
    }
    // An expiry past the clock's end stops there instead of wrapping round.
    cache.cache("c", SecretBytes(std::string_view("long")), std::numeric_limits<std::uint64_t>::max());
    clock->advance(std::chrono::hours(24 * 365 * 100));
    EXPECT_TRUE(cache.look_up("c"));

    // Caching again for the same agent replaces both the token and its expiry, and removing an
    // unknown agent does nothing.
    cache.cache("c", SecretBytes(std::string_view("newer")), 3600);
    EXPECT_EQ(cache.look_up("c")->view(), "newer");
    cache.remove("c");
    cache.remove("nobody");
    EXPECT_FALSE(cache.look_up("c"));
}

class GoogleTokenStoreTest : public ::testing::Test {
protected:
    // Names the entry as the platform's credential store knows it, so a test can read or plant it
    // without going through the token store.
    platform::CredentialKey key() const { return {google_token_service(), "agent:" + agent}; }

    zuvo::testing::GoogleFixture fixture;
    KeyringGoogleTokenStore tokens{fixture.store()};
    std::string agent = std::string(64, 'a');
};

TEST_F(GoogleTokenStoreTest, StoresUnderTheGoogleServiceAndReplacesAnEarlierToken) {
    EXPECT_EQ(google_token_service(), "com.zuvo.app.desktop.google");
    // The outer result says that the store could be read, and the empty optional inside it says
    // that there is no token. Hence the dereference before the check.
    EXPECT_FALSE(*tokens.load_refresh_token(agent));
    ASSERT_TRUE(tokens.store_refresh_token(agent, SecretBytes(std::string_view("first"))));
    ASSERT_TRUE(tokens.store_refresh_token(agent, SecretBytes(std::string_view("second"))));
    EXPECT_EQ(fixture.backend->read(key())->view(), "second");
    EXPECT_EQ((*tokens.load_refresh_token(agent))->view(), "second");
    ASSERT_TRUE(tokens.delete_refresh_token(agent));
    // Deleting a token that is already gone succeeds, so a disconnect can be repeated without an
    // error.
    ASSERT_TRUE(tokens.delete_refresh_token(agent));
    EXPECT_FALSE(*tokens.load_refresh_token(agent));
}

TEST_F(GoogleTokenStoreTest, AnEntryThatIsNotTextIsNoTokenAndAStoreFailureIsTheStorageText) {
    // Planted directly in the backend, since these two bytes are not valid UTF-8. Such an entry
    // loads as no token rather than as a failure.
    ASSERT_TRUE(fixture.backend->write_new(key(), SecretBytes(std::string_view("\xff\xfe"))));
    EXPECT_FALSE(*tokens.load_refresh_token(agent));

    const auto folder = fixture.store().lock_folder();
    ASSERT_TRUE(folder);
    // The entry above bypassed the store, so the lock folder may not exist yet, and the lock file
    // needs it.
    std::filesystem::create_directories(*folder);
    const auto lock = *folder / identity::credential_lock_file_name(google_token_service(), "agent:" + agent);
    {
        // Holding the entry's own lock makes the delete and the store fail, and both report the
        // one storage text instead of the lock's own reason. The block ends the hold before the
        // backend is made to fail.
        zuvo::testing::HeldLock held(lock, zuvo::testing::HeldLock::Mode::Exclusive);
        EXPECT_EQ(tokens.delete_refresh_token(agent).error(), google_storage_text);
        EXPECT_EQ(tokens.store_refresh_token(agent, SecretBytes(std::string_view("t"))).error(),
                  google_storage_text);
    }
    fixture.backend->fail_every_call_with(platform::CredentialFailure::Unavailable);
    EXPECT_EQ(tokens.load_refresh_token(agent).error(), google_storage_text);
}

class GoogleAccountRecordTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.build_host(google_endpoints(), state.path()); }

    // Plants raw text under the record's file name, so that a test can offer shapes the writer
    // would not produce. The temporary stream closes at the end of the statement, so the text is
    // on disk before the next load.
    void store_text(std::string_view text) {
        std::ofstream(state.path() / app_agents::agent_state_file_name("zuvo.google." + agent)) << text;
    }
    // A failed read and a missing record both give "<absent>", which no stored JSON could equal.
    std::string stored_text() {
        auto read = app_agents::agent_state_read(state.path(), "zuvo.google." + agent);
        return read && *read ? **read : "<absent>";
    }

    zuvo::testing::TemporaryFolder state;
    zuvo::testing::GoogleFixture fixture;
    std::string agent = std::string(64, 'c');
};

TEST_F(GoogleAccountRecordTest, WritesTheCompactRecordAndRemovesItWithNone) {
    // The sealed text is set on purpose to show that it does not reach the file: a sealed
    // credential is handed on, not kept in the account record.
    const records::GoogleAccount account{.email = "ada@example.com",
                                         .owner = std::string(64, 'b'),
                                         .connected_at = 17,
                                         .broken = false,
                                         .sealed = "kept out"};
    ASSERT_TRUE(google_save_account(*fixture.host, agent, account));
    EXPECT_EQ(stored_text(), R"({"email":"ada@example.com","owner":")" + std::string(64, 'b') +
                                 R"(","connectedAt":17,"broken":false})");
    const auto loaded = google_load_account(*fixture.host, agent);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->connected_at, 17u);
    EXPECT_FALSE((*loaded)->sealed);
    // Saving nullopt removes the record, so there is no separate call for deleting one.
    ASSERT_TRUE(google_save_account(*fixture.host, agent, std::nullopt));
    EXPECT_EQ(stored_text(), "<absent>");
    EXPECT_FALSE(*google_load_account(*fixture.host, agent));
}

TEST_F(GoogleAccountRecordTest, ReadsWhatItCanAndCountsTheRestAsNoAccount) {
    struct Case {
        std::string_view text;
        bool readable;
    };
    // Unknown fields and trailing space are accepted, and a missing "broken" reads as false, so a
    // record without it still loads. A missing time, trailing text, a repeated name or a negative
    // time makes the record count as none.
    const Case cases[] = {
        {R"({"email":"e","owner":"o","connectedAt":1})", true},
        {R"({"email":"e","owner":"o","connectedAt":1,"extra":[1]} )", true},
        {R"({"email":"e","owner":"o"})", false},
        {R"({"email":"e","owner":"o","connectedAt":1} x)", false},
        {R"({"email":"e","email":"f","owner":"o","connectedAt":1})", false},
        {R"({"email":"e","owner":"o","connectedAt":-1})", false},
    };
    for (const Case& entry : cases) {
        store_text(entry.text);
        const auto loaded = google_load_account(*fixture.host, agent);
        // An unreadable record is still a successful load with an empty optional. The agent then
        // appears as not connected instead of failing each time it is read.
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->has_value(), entry.readable) << entry.text;
        if (*loaded) {
            EXPECT_FALSE((*loaded)->broken);
        }
    }
}

TEST_F(GoogleAccountRecordTest, RefusesBadKeysAndPassesTheStoresFailureOn) {
    // The key becomes part of a file name, so both calls check it first, even when the save would
    // just remove a record.
    for (const std::string& key : {std::string(63, 'c'), std::string(65, 'c'), std::string(64, 'C')}) {
        EXPECT_EQ(google_save_account(*fixture.host, key, std::nullopt).error(), "Invalid account key");
        EXPECT_EQ(google_load_account(*fixture.host, key).error(), "Invalid account key");
    }
    // This host has no state folder, just the reason why. Both calls must hand that reason on word
    // for word.
    zuvo::testing::GoogleFixture unresolved;
    unresolved.build_host(google_endpoints(), std::unexpected(std::string("No storage")));
    EXPECT_EQ(google_load_account(*unresolved.host, agent).error(), "No storage");
    EXPECT_EQ(google_save_account(*unresolved.host, agent, std::nullopt).error(), "No storage");
}

}  // namespace
}  // namespace zuvo::app::google
