/*
 * Exercises minisign verification end to end: key text and signature text are parsed, then checked
 * against the package bytes. A Signer supplies the key file and matching signatures, and a second
 * Signer plays the stranger. Most cases go through one helper that returns the first error met, so
 * the expected message shows which stage refused. The last test calls the parsers and the verifier
 * directly, because it has to alter a signature after parsing.
 */
#include "platform/shell/minisign.hpp"

#include "platform/shell/tests/minisign_signer.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace zuvo::platform::shell {
namespace {

using test_signing::base64;
using test_signing::Signer;

// Parses the key before the signature, so a bad key is reported without the signature being looked
// at. The two parse errors and the verification error come back unchanged, which lets the tests
// compare exact messages.
std::expected<void, std::string> check(std::string_view data, std::string_view signature_text,
                                       std::string_view key_text) {
    auto key = parse_minisign_public_key(key_text);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto signature = parse_minisign_signature(signature_text);
    if (!signature) {
        return std::unexpected(signature.error());
    }
    return verify_minisign(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                           *signature, *key);
}

const std::string signed_package = "the update package\n";

TEST(Minisign, AcceptsAGoodSignatureInEveryForm) {
    const Signer signer;
    // Both signing modes have to verify through the same call, with nothing telling the verifier
    // which one was used.
    for (const bool prehashed : {true, false}) {
        const std::string signature = signer.sign(signed_package, prehashed);
        EXPECT_TRUE(check(signed_package, signature, signer.public_key_file()).has_value()) << prehashed;
        // The update settings and the feed carry both files wrapped in base64.
        EXPECT_TRUE(check(signed_package, base64(signature), base64(signer.public_key_file())).has_value());
    }
    // Drops everything up to the first newline, which leaves the key without its comment line.
    // That bare form must be accepted too.
    const std::string key_line = signer.public_key_file().substr(signer.public_key_file().find('\n') + 1);
    EXPECT_TRUE(check(signed_package, signer.sign(signed_package, true), key_line).has_value());
}

TEST(Minisign, RefusesWhatTheKeyDidNotSign) {
    const Signer signer;
    const Signer stranger;
    const std::string good = signer.sign(signed_package, true);
    std::string other_comment = good;
    // Both texts are 11 characters long, so only one digit changes and the layout stays intact.
    // The package signature still matches, which leaves the trusted comment as the only thing that
    // can be refused.
    other_comment.replace(other_comment.find("timestamp:1"), 11, "timestamp:2");
    struct Case {
        std::string data;
        std::string signature;
        std::string key;
        std::string error;
    };
    // The truncated case cuts at the last "trusted", since a forward search would already match
    // inside "untrusted" on the first line.
    for (const Case& item : std::vector<Case>{
             {signed_package + "x", good, signer.public_key_file(), "The update signature does not verify"},
             {signed_package, stranger.sign(signed_package, true), signer.public_key_file(),
              "The update was signed with another key"},
             {signed_package, other_comment, signer.public_key_file(),
              "The update signature's trusted comment does not verify"},
             {signed_package, "", signer.public_key_file(), "Invalid update signature"},
             {signed_package, good.substr(0, good.rfind("trusted")), signer.public_key_file(),
              "Invalid update signature"},
             {signed_package, good, "untrusted comment: x\nAAAA\n", "Invalid update public key"},
             {signed_package, good, "not base64 at all", "Invalid update public key"},
         }) {
        const auto result = check(item.data, item.signature, item.key);
        ASSERT_FALSE(result.has_value()) << item.error;
        EXPECT_EQ(result.error(), item.error);
    }
}

TEST(Minisign, RefusesAForeignKeyWithTheRightKeyId) {
    // A key id copied onto another key must not let that key's signatures through.
    const Signer signer;
    const Signer stranger;
    auto key = parse_minisign_public_key(signer.public_key_file());
    auto forged = parse_minisign_signature(stranger.sign(signed_package, true));
    ASSERT_TRUE(key && forged);
    // Without this copy the ids would differ and the refusal would be about another key. With
    // equal ids, only the signature check itself can reject the package.
    forged->key_id = key->key_id;
    const auto result = verify_minisign(
        std::span(reinterpret_cast<const std::uint8_t*>(signed_package.data()), signed_package.size()),
        *forged, *key);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The update signature does not verify");
}

}  // namespace
}  // namespace zuvo::platform::shell
