/*
 * Checks how Google's token answer and the stored credential are read from JSON text, as an object
 * or as an array of positions. Both readers return either the record or an error text, so each
 * test asserts which one it holds before looking inside. The secret fields are compared through
 * view(). Refusals of the token answer also carry the position in the text, which the helper below
 * allows for.
 */
#include "app/records/google_tokens.hpp"

#include <gtest/gtest.h>

namespace zuvo::app::records {
namespace {

// Matches the message and the start of the position, but leaves the column number open so that a
// case does not depend on counting characters.
void expect_text_refusal(const std::expected<Granted, std::string>& read, std::string_view message) {
    // A fatal assertion leaves only this helper, which is enough to keep error() from being called
    // on a successful read; the calling test goes on with its next case.
    ASSERT_FALSE(read.has_value()) << message;
    EXPECT_TRUE(read.error().starts_with(std::string(message) + " at line 1 column ")) << read.error();
}

TEST(GoogleTokenAnswer, ReadsWithAndWithoutTheOptionalKeys) {
    // Keys the record does not hold, here `token_type` and a nested `id_token`, are skipped
    // whatever their shape.
    const auto exchange = read_google_token_answer(
        R"({"access_token":"ya29","expires_in":3599,"refresh_token":"1//r","scope":"a b","token_type":"Bearer","id_token":{"x":[1]}})");
    ASSERT_TRUE(exchange.has_value()) << exchange.error();
    EXPECT_EQ(exchange->access_token.view(), "ya29");
    EXPECT_EQ(exchange->expires_in, 3599u);
    ASSERT_TRUE(exchange->refresh_token.has_value());
    EXPECT_EQ(exchange->refresh_token->view(), "1//r");
    EXPECT_EQ(exchange->scope, "a b");

    // Without the optional keys the refresh token is unset, while the scope becomes an empty
    // string. The lifetime is the largest 64-bit value and must survive unrounded.
    const auto refresh =
        read_google_token_answer(R"({"expires_in":18446744073709551615,"access_token":"t"})");
    ASSERT_TRUE(refresh.has_value()) << refresh.error();
    EXPECT_FALSE(refresh->refresh_token.has_value());
    EXPECT_EQ(refresh->scope, "");
    EXPECT_EQ(refresh->expires_in, 18446744073709551615u);

    // The third place accepts null for the refresh token, and the fourth may be missing
    // altogether.
    const auto positional = read_google_token_answer(R"(["t",1,null])");
    ASSERT_TRUE(positional.has_value()) << positional.error();
    EXPECT_FALSE(positional->refresh_token.has_value());
}

TEST(GoogleTokenAnswer, RefusesBadNumbersAndMissingTokens) {
    expect_text_refusal(read_google_token_answer(R"({"access_token":"t","expires_in":3599.5})"),
                        "invalid type: floating point `3599.5`, expected u64");
    expect_text_refusal(read_google_token_answer(R"({"access_token":"t","expires_in":-1})"),
                        "invalid value: integer `-1`, expected u64");
    expect_text_refusal(read_google_token_answer(R"({"expires_in":1})"), "missing field `access_token`");
    expect_text_refusal(read_google_token_answer(R"({"access_token":"t"})"), "missing field `expires_in`");
    // `scope` may be left out, but null does not stand for its default.
    expect_text_refusal(read_google_token_answer(R"({"access_token":"t","expires_in":1,"scope":null})"),
                        "invalid type: null, expected a string");
    expect_text_refusal(read_google_token_answer(R"({"access_token":"t","access_token":"u"})"),
                        "duplicate field `access_token`");
    // Two elements are too few even though the third could be null: in an array its place has to
    // be filled.
    expect_text_refusal(read_google_token_answer(R"(["t",1])"),
                        "invalid length 2, expected struct Granted with 4 elements");
    expect_text_refusal(read_google_token_answer(R"("t")"),
                        "invalid type: string \"t\", expected struct Granted");
}

TEST(GoogleCredentialRecord, ReadsBothFormsAndSkipsUnknownKeys) {
    const auto object =
        read_google_credential(R"({"agent":"a","owner":"o","zuvo":"z","id":"i","refresh":"r","note":5})");
    ASSERT_TRUE(object.has_value()) << object.error();
    EXPECT_EQ(object->refresh.view(), "r");
    // The array order is agent, owner, zuvo, id, refresh; the comparison with the object form
    // fails if two places are swapped.
    const auto array = read_google_credential(R"(["a","o","z","i","r"])");
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_EQ(*array, *object);
    // A credential has no optional fields, so four of five elements are refused, as is an object
    // lacking any key such as `refresh` below.
    const auto short_array = read_google_credential(R"(["a","o","z","i"])");
    ASSERT_FALSE(short_array.has_value());
    EXPECT_TRUE(
        short_array.error().starts_with("invalid length 4, expected struct Credential with 5 elements"))
        << short_array.error();
    const auto without_refresh = read_google_credential(R"({"agent":"a","owner":"o","zuvo":"z","id":"i"})");
    ASSERT_FALSE(without_refresh.has_value());
    EXPECT_TRUE(without_refresh.error().starts_with("missing field `refresh`")) << without_refresh.error();
}

}  // namespace
}  // namespace zuvo::app::records
