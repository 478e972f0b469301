/*
 * Checks BIP 340 signatures against a shared file of vectors, then the hexadecimal form, signing
 * with drawn randomness, and the ECDH shared secret. The file is read into text records; a row
 * with a secret key is signed and compared, and every row is verified against its verdict. The
 * later tests make their own keys and pair each success with inputs that must be refused.
 */
#include "core/crypto/schnorr.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/crypto/ecdh.hpp"
#include "core/text/hex.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::crypto {
namespace {

// One row of the file, still as text. The secret key is empty in rows that are only verified. The
// members stand in column order, which the reader's initialiser relies on.
struct Bip340Vector {
    std::string index;
    std::string secret_key;
    std::string public_key;
    std::string auxiliary_randomness;
    std::string message;
    std::string signature;
    bool valid = false;
};

std::vector<Bip340Vector> read_bip340_vectors() {
    // The macro must be a string literal, because it is joined to the path at compile time. If the
    // file can't be opened the list stays empty, and the count check in the test reports it.
    std::ifstream file(ZUVO_SHARED_TESTDATA "/crypto/bip340-test-vectors.csv", std::ios::binary);
    std::vector<Bip340Vector> vectors;
    std::string line;
    std::getline(file, line);  // header
    while (std::getline(file, line)) {
        // Binary mode can leave the carriage return of a CRLF line. It would become part of the
        // last field, and a blank line would no longer count as empty.
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        // Empty fields between commas are kept, so the columns stay in place. Quotes have no
        // meaning here; a comma in a remark after the seventh column only adds fields that nobody
        // reads. A row with fewer than seven fields throws in at().
        while (std::getline(stream, field, ',')) {
            fields.push_back(field);
        }
        Bip340Vector vector{fields.at(0), fields.at(1), fields.at(2),          fields.at(3),
                            fields.at(4), fields.at(5), fields.at(6) == "TRUE"};
        vectors.push_back(vector);
    }
    return vectors;
}

// A wrong length is reported but does not stop the test. The copy is limited to the shorter of the
// two sizes, so missing bytes stay zero and surplus ones are dropped.
template <std::size_t size>
std::array<std::uint8_t, size> fixed_bytes(std::string_view hex) {
    const std::vector<std::uint8_t> bytes = text::hex_decode(hex).value();
    std::array<std::uint8_t, size> result{};
    EXPECT_EQ(bytes.size(), size) << hex;
    std::copy_n(bytes.begin(), std::min(size, bytes.size()), result.begin());
    return result;
}

TEST(Schnorr, PassesTheBip340Vectors) {
    const std::vector<Bip340Vector> vectors = read_bip340_vectors();
    // Without this check an empty list would pass, since the loop would never run.
    ASSERT_GE(vectors.size(), 15u);
    for (const Bip340Vector& vector : vectors) {
        SCOPED_TRACE("vector " + vector.index);
        const std::vector<std::uint8_t> message = text::hex_decode(vector.message).value();
        const Signature signature = fixed_bytes<64>(vector.signature);
        // A row with a secret key must have a 32-byte message, because the signer is handed
        // exactly 32 bytes. With the row's own auxiliary randomness the signature is reproducible
        // and can be compared byte for byte.
        if (!vector.secret_key.empty()) {
            const SecretBytes secret_key(text::hex_decode(vector.secret_key).value());
            const std::optional<Signature> made =
                schnorr_sign(secret_key.bytes(), std::span<const std::uint8_t, 32>(message.data(), 32),
                             fixed_bytes<32>(vector.auxiliary_randomness));
            ASSERT_TRUE(made.has_value());
            EXPECT_EQ(*made, signature);
            EXPECT_EQ(text::hex_encode(derive_public_key(secret_key.bytes()).value()),
                      text::hex_encode(fixed_bytes<32>(vector.public_key)));
        }
        EXPECT_EQ(schnorr_verify(fixed_bytes<32>(vector.public_key), message, signature), vector.valid);
        // The byte form takes messages of other lengths, but the hexadecimal form only a 32-byte
        // digest.
        if (message.size() == 32) {
            EXPECT_EQ(
                schnorr_verify_hex(vector.public_key, std::span<const std::uint8_t, 32>(message.data(), 32),
                                   vector.signature),
                vector.valid);
        }
    }
}

TEST(Schnorr, HexVerificationRefusesTextsOfOtherLengthsOrDigits) {
    const SecretBytes secret_key(std::vector<std::uint8_t>(32, 3));
    const std::array<std::uint8_t, 32> digest{};
    const std::string key = text::hex_encode(derive_public_key(secret_key.bytes()).value());
    const std::string signature =
        text::hex_encode(schnorr_sign(secret_key.bytes(), digest, std::array<std::uint8_t, 32>{}).value());
    // The untouched pair has to verify first, or the refusals below would prove nothing.
    ASSERT_TRUE(schnorr_verify_hex(key, digest, signature));
    const std::string off_curve(64, 'f');  // above the field prime
    // Each case spoils one text: its length, a digit, or the coordinate. "zz" and "g" keep the
    // right length, so those two fail by their digits alone.
    for (const auto& [public_key, signature_text] :
         std::vector<std::pair<std::string, std::string>>{{key.substr(2), signature},
                                                          {key + "00", signature},
                                                          {"zz" + key.substr(2), signature},
                                                          {off_curve, signature},
                                                          {key, signature.substr(2)},
                                                          {key, "g" + signature.substr(1)},
                                                          {key, ""}}) {
        EXPECT_FALSE(schnorr_verify_hex(public_key, digest, signature_text))
            << public_key << " " << signature_text;
    }
}

TEST(Schnorr, DigestSigningDrawsFreshAuxiliaryRandomness) {
    const SecretBytes secret_key(
        text::hex_decode("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef").value());
    const PublicKey public_key = derive_public_key(secret_key.bytes()).value();
    const std::array<std::uint8_t, 32> digest{1, 2, 3};
    testing::SeededRandomSource random(7);
    const std::string first = schnorr_sign_digest(secret_key.bytes(), digest, random).value();
    const std::string second = schnorr_sign_digest(secret_key.bytes(), digest, random).value();
    // Key and digest are the same in both calls, so the difference comes from the randomness drawn
    // for each signature.
    EXPECT_NE(first, second);
    for (const std::string& signature : {first, second}) {
        EXPECT_TRUE(text::is_lower_hex(signature, 128));
        EXPECT_TRUE(schnorr_verify(public_key, digest, fixed_bytes<64>(signature)));
    }
    // If the random source fails there must be no signature at all, rather than one made without
    // fresh randomness.
    testing::FixedRandomSource broken({0}, false);
    EXPECT_FALSE(schnorr_sign_digest(secret_key.bytes(), digest, broken).has_value());
    EXPECT_FALSE(schnorr_sign_digest(SecretBytes(32).bytes(), digest, random).has_value());
}

TEST(Ecdh, BothSidesDeriveTheSameXCoordinate) {
    testing::SeededRandomSource random(11);
    const SecretBytes first = generate_secret_key(random).value();
    const SecretBytes second = generate_secret_key(random).value();
    const PublicKey first_public = derive_public_key(first.bytes()).value();
    const PublicKey second_public = derive_public_key(second.bytes()).value();
    // Each side multiplies the other's point by its own scalar. An x-only key drops the sign of y,
    // but a point and its negative still give products with the same x, so both sides agree.
    EXPECT_EQ(ecdh_shared_x(first.bytes(), second_public).value(),
              ecdh_shared_x(second.bytes(), first_public).value());
    // 1 × P is P, whose x coordinate is the public key itself.
    const SecretBytes one(
        fixed_bytes<32>("0000000000000000000000000000000000000000000000000000000000000001"));
    EXPECT_EQ(text::hex_encode(ecdh_shared_x(one.bytes(), second_public).value().bytes()),
              text::hex_encode(second_public));
    EXPECT_EQ(ecdh_shared_x(SecretBytes(32).bytes(), second_public).error(), "invalid secret key");
    // x = 5 has no point on the curve.
    EXPECT_EQ(ecdh_shared_x(first.bytes(), fixed_bytes<32>(std::string(63, '0') + "5")).error(),
              "invalid public key");
}

}  // namespace
}  // namespace zuvo::crypto
