/*
 * Pins the texts a person sees when account keys or event signing fail, and shows that accepted
 * keys survive being encoded and read back. The first test spoils one input per call; the second
 * follows a single key from hex to its saved form, back again and into a signature.
 */
#include "app/identity/account_keys.hpp"

#include <gtest/gtest.h>

#include "app/identity/relay_event_signing.hpp"
#include "testing/test_keys.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::app::identity {
namespace {

constexpr std::string_view known_secret = "67d3c9d11118bf9c15eb5a18290db7239a217fd28552cd2de8a8a0332cdef733";

// The technical refusals of the key and signing code reach the person as these texts.
TEST(AccountKeyTexts, RefusalsSayWhatTheyMeanToThePerson) {
    EXPECT_EQ(parse_account_key_hex("67DEA2").error(), unverified_account_text);
    EXPECT_EQ(parse_saved_nsec("nsec1damaged").error(), damaged_saved_account_text);
    // 31 bytes is one short of a private key.
    EXPECT_EQ(encode_private_key(SecretBytes(31).bytes()).error(), unusable_key_text);
    // Serves as the random source that must make both key creation and signing fail.
    zuvo::testing::FixedRandomSource broken({1}, false);
    EXPECT_EQ(generate_account_keys(broken).error(), account_creation_failed_text);

    const SecretBytes secret_key = zuvo::testing::secret_from_hex(known_secret);
    const crypto::EventTemplate event{.created_at = 1, .kind = 1, .tags = {}, .content = "hello"};
    zuvo::testing::FixedRandomSource random({7});
    EXPECT_EQ(sign_relay_event(SecretBytes(32).bytes(), event, 65'536, random).error(), unusable_key_text);
    // The limit covers more than the content: "hello" has five bytes, yet the signed event does
    // not fit in 10.
    EXPECT_EQ(sign_relay_event(secret_key.bytes(), event, 10, random).error(), event_too_large_text);
    // The byte 0xff never occurs in valid UTF-8, so this content cannot be written as JSON text.
    EXPECT_EQ(sign_relay_event(secret_key.bytes(),
                               {.created_at = 1, .kind = 1, .tags = {}, .content = "\xff"}, 65'536, random)
                  .error(),
              event_encoding_failed_text);
    EXPECT_EQ(sign_relay_event(secret_key.bytes(), event, 65'536, broken).error(), event_signing_failed_text);
}

TEST(AccountKeyTexts, AcceptedKeysRoundTrip) {
    const auto secret_key = parse_account_key_hex(known_secret).value();
    const auto nsec = encode_private_key(secret_key.bytes()).value();
    // The space and newline around the saved key must be ignored when it is read.
    EXPECT_EQ(parse_saved_nsec(std::string(" ") + std::string(nsec.view()) + "\n").value().view(),
              secret_key.view());
    zuvo::testing::FixedRandomSource random({9});
    EXPECT_TRUE(sign_relay_event(secret_key.bytes(),
                                 {.created_at = 1, .kind = 1, .tags = {}, .content = "hi"},
                                 default_event_size_limit, random));
}

}  // namespace
}  // namespace zuvo::app::identity
