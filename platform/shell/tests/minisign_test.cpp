#include "platform/shell/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace zuvo::platform::shell {
namespace {

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

std::string base64(std::string_view text) {
    return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A key pair made fresh for each test, and the signature files it writes.
class Signer {
public:
    Signer() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_public.data(), m_secret.data());
        randombytes_buf(m_key_id.data(), m_key_id.size());
    }

    [[nodiscard]] std::string public_key_file() const {
        std::vector<std::uint8_t> line{'E', 'd'};
        line.insert(line.end(), m_key_id.begin(), m_key_id.end());
        line.insert(line.end(), m_public.begin(), m_public.end());
        return "untrusted comment: minisign public key\n" + base64(line) + "\n";
    }

    [[nodiscard]] std::string sign(std::string_view data, bool prehashed,
                                   std::string_view trusted_comment = "timestamp:1 file:zuvo") const {
        std::vector<std::uint8_t> message(data.begin(), data.end());
        if (prehashed) {
            message.resize(crypto_generichash_BYTES_MAX);
            crypto_generichash(message.data(), message.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), nullptr, 0);
        }
        std::array<std::uint8_t, 64> signature{};
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), m_secret.data());
        std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
        line.insert(line.end(), m_key_id.begin(), m_key_id.end());
        line.insert(line.end(), signature.begin(), signature.end());
        std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
        global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
        std::array<std::uint8_t, 64> global{};
        crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                             m_secret.data());
        return "untrusted comment: signature from minisign secret key\n" + base64(line) +
               "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global) + "\n";
    }

private:
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> m_public{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> m_secret{};
    std::array<std::uint8_t, 8> m_key_id{};
};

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

const std::string package = "the update package\n";

TEST(Minisign, AcceptsAGoodSignatureInEveryForm) {
    const Signer signer;
    for (const bool prehashed : {true, false}) {
        const std::string signature = signer.sign(package, prehashed);
        EXPECT_TRUE(check(package, signature, signer.public_key_file()).has_value()) << prehashed;
        // The update settings and the feed carry both files wrapped in base64.
        EXPECT_TRUE(check(package, base64(signature), base64(signer.public_key_file())).has_value());
    }
    const std::string key_line = signer.public_key_file().substr(signer.public_key_file().find('\n') + 1);
    EXPECT_TRUE(check(package, signer.sign(package, true), key_line).has_value());
}

TEST(Minisign, RefusesWhatTheKeyDidNotSign) {
    const Signer signer;
    const Signer stranger;
    const std::string good = signer.sign(package, true);
    std::string other_comment = good;
    other_comment.replace(other_comment.find("timestamp:1"), 11, "timestamp:2");
    struct Case {
        std::string data;
        std::string signature;
        std::string key;
        std::string error;
    };
    for (const Case& item : std::vector<Case>{
             {package + "x", good, signer.public_key_file(), "The update signature does not verify"},
             {package, stranger.sign(package, true), signer.public_key_file(),
              "The update was signed with another key"},
             {package, other_comment, signer.public_key_file(),
              "The update signature's trusted comment does not verify"},
             {package, "", signer.public_key_file(), "Invalid update signature"},
             {package, good.substr(0, good.rfind("trusted")), signer.public_key_file(),
              "Invalid update signature"},
             {package, good, "untrusted comment: x\nAAAA\n", "Invalid update public key"},
             {package, good, "not base64 at all", "Invalid update public key"},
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
    auto forged = parse_minisign_signature(stranger.sign(package, true));
    ASSERT_TRUE(key && forged);
    forged->key_id = key->key_id;
    const auto result = verify_minisign(
        std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size()), *forged, *key);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The update signature does not verify");
}

}  // namespace
}  // namespace zuvo::platform::shell
