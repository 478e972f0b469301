// The account service's records: how each answer reads, and how the records are written back.
#include <gtest/gtest.h>

#include "app/records/account_records.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::records {
namespace {

// Written with its keys in the order the writer uses, because the expected output below is built
// from this same text and compared byte for byte.
const std::string account_text =
    R"({"id":"a1","email":"ada@example.com","display_name":"Ada","nostr_pubkey":"ab"})";

// Gives the members without the outer braces, so that a case can add further keys, leave a tail
// after the closing brace or break the text in one place. `communities` is pasted in as raw JSON,
// so a case can pass a list of the wrong shape. The result ends without a comma, and added members
// must bring their own, as in `,"session_token":"t"`.
std::string signed_members(const std::string& communities) {
    return R"("account":)" + account_text + R"(,"is_operator":true,"communities":)" + communities;
}

// A reading that either succeeds or fails with a text; the table says which.
struct ReadingCase {
    // The whole answer as it would arrive, including any space around it; an empty string is a
    // case of its own.
    std::string text;
    // The start of the expected error text, or no value where the reading must succeed.
    std::optional<std::string> failure;
};

// Runs one reader over a table of cases. The failure text is compared as a prefix, so a case names
// the reason and leaves out whatever follows it in the message. ASSERT_FALSE returns from this
// helper alone: an unexpected success skips the rest of the table, but the calling test goes on.
template <class Record>
void expect_readings(std::expected<Record, std::string> (*read)(std::string_view),
                     const std::vector<ReadingCase>& cases) {
    for (const ReadingCase& entry : cases) {
        const auto read_record = read(entry.text);
        if (entry.failure) {
            ASSERT_FALSE(read_record) << entry.text;
            EXPECT_TRUE(read_record.error().starts_with(*entry.failure))
                << entry.text << ": " << read_record.error();
        } else {
            // The streamed operands are evaluated just when the check fails, so `error()` is not
            // called on a reading that holds a record.
            EXPECT_TRUE(read_record) << entry.text << ": " << read_record.error();
        }
    }
}

// `message` and `trace` are unknown to the record and are skipped, whatever they hold.
TEST(AccountRecords, ErrorAnswersCarryTheCodeOneLevelDown) {
    const auto body = read_body(R"({"error":{"code":"weak_password","message":"x"},"trace":[1,{}]})");
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(body->error.code, "weak_password");
    // The last case is the array form: `["x"]` is taken as a body whose first element is `error`,
    // so the complaint is about the string "x" and not about the array.
    expect_readings<Body>(&read_body, {
                                          {R"({"error":"weak_password"})", "invalid type: string"},
                                          {R"({"error":{}})", "missing field `code`"},
                                          {"not json", "expected"},
                                          {"", "EOF"},
                                          {R"(["x"])", "invalid type: string"},
                                      });
}

// The array form gives account, is_operator and communities in that order. A community's array
// holds host, role, relay_url and name, and the name may be dropped from its end: three elements
// read, while two fail with "invalid length 2". White space may surround the value, but a second
// value or a stray letter after it is refused. A repeated key is refused even when its two values
// differ, as `host` with "h" and "i" does.
TEST(AccountRecords, SignedAndItsPartsFollowTheReadingRules) {
    expect_readings<Signed>(
        &read_signed,
        {
            {"{" + signed_members("[]") + "}", std::nullopt},
            {" {" + signed_members("[]") + "} \n\t", std::nullopt},
            {"{" + signed_members("[]") + "} x", "trailing characters"},
            {"{" + signed_members("[]") + "} {}", "trailing characters"},
            {"[" + account_text + ",false,[]]", std::nullopt},
            // A community without `relay_url` fails the whole answer.
            {"{" + signed_members(R"([{"host":"h","role":"r"}])") + "}", "missing field `relay_url`"},
            {"{" + signed_members(R"([["h","r","wss://h","n"]])") + "}", std::nullopt},
            {"{" + signed_members(R"([["h","r","wss://h"]])") + "}", std::nullopt},
            {"{" + signed_members(R"([["h","r"]])") + "}",
             "invalid length 2, expected struct Community with 4 elements"},
            {"{" + signed_members(R"([{"host":"h","host":"i","role":"r","relay_url":"u"}])") + "}",
             "duplicate field `host`"},
            {R"({"account":{"id":"a","email":"e","display_name":"d"},"is_operator":true,"communities":[]})",
             "missing field `nostr_pubkey`"},
            {R"({"account":{"id":"a","email":"e","email":"f","display_name":"d","nostr_pubkey":"k"},)"
             R"("is_operator":true,"communities":[]})",
             "duplicate field `email`"},
            {R"({"account":{"id":"a","email":"e","display_name":null,"nostr_pubkey":"k"},)"
             R"("is_operator":true,"communities":[]})",
             "invalid type: null"},
            {R"({"account":)" + account_text + R"(,"is_operator":"yes","communities":[]})",
             "invalid type: string"},
        });
    // One answer carries the three cases the writer must tell apart: a null name, an empty name,
    // and the unknown keys `icon` and `plan` at two different levels.
    const auto read = read_signed(
        "{" +
        signed_members(
            R"([{"host":"h","role":"r","relay_url":"u","name":null,"icon":"i"},{"host":"g","role":"o",)"
            R"("relay_url":"v","name":""}])") +
        R"(,"plan":"pro"})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->account.display_name, "Ada");
    ASSERT_EQ(read->communities.size(), 2u);
    EXPECT_FALSE(read->communities[0].name);
    // Extra keys are not written back; a missing name is left out and an empty one kept.
    EXPECT_EQ(encode_signed(*read),
              "{" +
                  signed_members(R"([{"host":"h","role":"r","relay_url":"u"},)"
                                 R"({"host":"g","role":"o","relay_url":"v","name":""}])") +
                  "}");
    // An empty list of communities is still written as `[]`, and a false `is_operator` is written
    // too; neither is left out.
    EXPECT_EQ(
        encode_signed(Signed{{"1", "e", "d", "k"}, false, {}}),
        R"({"account":{"id":"1","email":"e","display_name":"d","nostr_pubkey":"k"},"is_operator":false,)"
        R"("communities":[]})");
}

// A session has the members of a signed answer plus `session_token`, which is required, and
// `secret_key`, which may be absent or null. Unlike the signed answer it has no array form: five
// values in the right order are still an "invalid type", also when white space comes before the
// bracket. Faults inside the shared members keep their own message, such as the missing `role` of
// a community.
TEST(AccountRecords, ASessionIsReadFromAnObjectWithItsSecretsByName) {
    expect_readings<Session>(
        &read_session,
        {
            {"{" + signed_members("[]") + R"(,"session_token":"t"})", std::nullopt},
            {"{" + signed_members("[]") + R"(,"secret_key":null,"session_token":"t"})", std::nullopt},
            {"{" + signed_members("[]") + R"(,"secret_key":"k"})", "missing field `session_token`"},
            {R"({"account":)" + account_text + R"(,"communities":[],"session_token":"t"})",
             "missing field `is_operator`"},
            {"[" + account_text + R"(,false,[],"k","t"])", "invalid type"},
            {"  [1]", "invalid type"},
            {"{" + signed_members(R"([{"host":"h"}])") + R"(,"session_token":"t"})", "missing field `role`"},
        });
    const auto session =
        read_session("{" + signed_members("[]") + R"(,"secret_key":"5ec","session_token":"tok","extra":1})");
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(session->secret_key);
    EXPECT_EQ(session->secret_key->view(), "5ec");
    EXPECT_EQ(session->session_token.view(), "tok");
    // `signed_view()` gives the part a session shares with a signed answer, here reached through
    // its account.
    EXPECT_EQ(session->signed_view().account.email, "ada@example.com");
    EXPECT_FALSE(read_session("{" + signed_members("[]") + R"(,"session_token":"t"})")->secret_key);
}

TEST(AccountRecords, TheOtherAnswersAndTheNoRecordForm) {
    const auto check = read_slug_check(R"({"available":false})");
    ASSERT_TRUE(check) << check.error();
    // An absent `reason` or `host` is written as null here, whereas a community's missing name is
    // left out. A caller of this answer can count on finding all three keys.
    EXPECT_EQ(encode_slug_check(*check), R"({"available":false,"reason":null,"host":null})");
    EXPECT_FALSE(read_slug_check(R"({"available":"no"})"));
    EXPECT_EQ(read_outcome(R"({"status":"sent"})")->status, "sent");
    const auto reply = read_reply(R"({"community":{"name":"N","host":"h","relay_url":"u"}})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(encode_created(reply->community), R"({"name":"N","host":"h","relay_url":"u"})");
    EXPECT_FALSE(read_reply(R"({"community":{"name":"N","host":"h"}})"));

    // The no-record form is the single word `null`, with white space allowed on both sides.
    for (const char* accepted : {"null", " null\n", "\tnull\r\n"}) {
        EXPECT_TRUE(read_no_record(accepted)) << accepted;
    }
    // Empty text is not the same as null, and neither an empty object nor an empty array stands
    // for it. `nul` and `null null` show that the text must be one complete value and end there.
    for (const char* refused : {"{}", "true", "", "null null", "nul", "[]"}) {
        EXPECT_FALSE(read_no_record(refused)) << refused;
    }
}

TEST(AccountRecords, InvitationsKeepTheirOmissions) {
    const auto bare = read_invitation(R"({"email":"e","community":"c","role":"r","expires_at":"t"})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(encode_invitation(*bare), R"({"email":"e","community":"c","role":"r","expires_at":"t"})");
    // `status` is null and disappears when written back, but `account_exists` is false and stays:
    // omission depends on whether a value is there, not on whether it is true.
    const auto full = read_invitation(
        R"({"id":"i","email":"e","community":"c","role":"r","status":null,"account_exists":false,"expires_at":"t"})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(encode_invitation(*full),
              R"({"id":"i","email":"e","community":"c","role":"r","account_exists":false,"expires_at":"t"})");
    // Nulls fill the optional places, yet the seventh element, `expires_at`, is missing. The
    // message therefore counts the 6 elements found against the 7 expected.
    const auto short_array = read_invitation(R"(["i","e","c","r",null,null])");
    ASSERT_FALSE(short_array);
    EXPECT_TRUE(
        short_array.error().starts_with("invalid length 6, expected struct Invitation with 7 elements"))
        << short_array.error();
    // The answer wraps the list in an object under `invitations`, while the writer takes the bare
    // list and gives a bare array.
    const auto list =
        read_list(R"({"invitations":[{"email":"e","community":"c","role":"r","expires_at":"t"}]})");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(encode_invitations(list->invitations),
              R"([{"email":"e","community":"c","role":"r","expires_at":"t"}])");
    EXPECT_EQ(encode_invitations({}), "[]");
}

// The status comes first and the members of the signed answer follow at the same level, not nested
// under a key of their own.
TEST(AccountRecords, LoginAndGateAnswersAreTaggedByStatus) {
    EXPECT_EQ(encode_login(Unverified{}), R"({"status":"unverified"})");
    EXPECT_EQ(
        encode_login(Signed{{"1", "e", "d", "k"}, true, {{"h", "r", "u", std::nullopt}}}),
        R"({"status":"signed-in","account":{"id":"1","email":"e","display_name":"d","nostr_pubkey":"k"},)"
        R"("is_operator":true,"communities":[{"host":"h","role":"r","relay_url":"u"}]})");
    EXPECT_EQ(encode_enterprise_login_gate(false), R"({"status":"notRequired"})");
    EXPECT_EQ(encode_enterprise_login_gate(true), R"({"status":"required"})");
}

TEST(AccountRecords, KeyRequestsAndMailedProofBodies) {
    // nlohmann::json keeps object keys sorted, so the form comes out as display_name, email,
    // password whatever order it is written in here. The two added keys follow it unsorted:
    // `nostr_pubkey` stands after `password`.
    const nlohmann::json form = {{"password", "pw"}, {"email", "e@x"}, {"display_name", "D"}};
    const auto body = encode_account_key_request(form, "pub", SecretBytes(std::string_view("sec")));
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(
        body->view(),
        R"({"display_name":"D","email":"e@x","password":"pw","nostr_pubkey":"pub","secret_key":"sec"})");
    // A null form counts as having no members, so the two added keys make up the whole body.
    EXPECT_EQ(
        encode_account_key_request(nlohmann::json(nullptr), "p", SecretBytes(std::string_view("s")))->view(),
        R"({"nostr_pubkey":"p","secret_key":"s"})");
    // A form that is neither an object nor null cannot be merged, and the error names the kind of
    // value found.
    const auto refused = encode_account_key_request(nlohmann::json(true), "p", SecretBytes());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "can only flatten structs and maps (got a boolean)");

    // The token loses the white space around it, including the no-break space U+00A0, and so do
    // the email and the code below. The password keeps its spaces, since they may be part of it: "
    // pw " stays " pw ". The second argument chooses the key the password is written under.
    EXPECT_EQ(json::dump(mail_proof_body(TokenProof{"\u00a0 tok \n"}, "password", " pw ")),
              R"({"password":" pw ","token":"tok"})");
    EXPECT_EQ(json::dump(mail_proof_body(CodeProof{" e@x ", "\t123456 "}, "new_password", "pw")),
              R"({"code":"123456","email":"e@x","new_password":"pw"})");

    // The token form is tried first; the code form needs both of its members.
    const auto proof =
        json::read_value<MailProof>(nlohmann::json{{"token", "t"}, {"email", "e"}, {"code", "c"}});
    ASSERT_TRUE(proof) << proof.error();
    EXPECT_TRUE(std::holds_alternative<TokenProof>(*proof));
    EXPECT_TRUE(std::holds_alternative<CodeProof>(
        *json::read_value<MailProof>(nlohmann::json{{"email", "e"}, {"code", "c"}})));
    // Only an object is a proof: the array form of either shape, or any other value, is none.
    const std::string mismatch = "data did not match any variant of untagged enum MailProof";
    // The arrays are built with `json::array` because nlohmann::json can take a braced pair that
    // starts with a string for an object member. The first value is an object that lacks `code`,
    // so it fits neither form.
    for (const auto& refused : {nlohmann::json{{"email", "e"}}, nlohmann::json::array({"t"}),
                                nlohmann::json::array({"e", "c"}), nlohmann::json("t"), nlohmann::json()}) {
        EXPECT_EQ(json::read_value<MailProof>(refused).error(), mismatch) << refused.dump();
    }
    // `rfind` with position 0 tests for a prefix, which leaves room for more text after the
    // message when reading from text.
    EXPECT_EQ(json::read_text<MailProof>(R"(["t"])").error().rfind(mismatch, 0), 0u);
}

}  // namespace
}  // namespace zuvo::app::records
