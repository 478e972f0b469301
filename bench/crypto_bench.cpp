// Each operation of core/crypto beside a bare loop that does the same work with libsecp256k1
// and OpenSSL directly; the pairs share names (Zuvo... and Bare...) so their times compare.
#include <benchmark/benchmark.h>

#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip44.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/text/hex.hpp"

namespace zuvo::bench::crypto_bench {

using zuvo::crypto::PublicKey;

// Cheap, changing bytes, so neither side pays for a real generator.
class CountingRandomSource final : public zuvo::crypto::RandomSource {
public:
    // Each byte follows from the running counter, so a new source yields 7, 158, 53 (309 modulo
    // 256). As 151 is odd, the sequence repeats after 256 bytes, and 32-byte draws cycle through 8
    // values. It reports success every time, so the bare loops can ignore the result.
    bool fill(std::span<std::uint8_t> bytes) override {
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(m_counter++ * 151 + 7);
        }
        return true;
    }

private:
    std::uint64_t m_counter = 0;
};

// Keys and library handles shared by the benchmarks, so that creating them stays outside the timed
// loops. Members initialise in declaration order, so each secret key must stay above the public
// key derived from it.
struct Fixture {
    secp256k1_context* context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    zuvo::SecretBytes secret_key{
        zuvo::text::hex_decode("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef").value()};
    zuvo::SecretBytes peer_secret_key{
        zuvo::text::hex_decode("c90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b14e5c9").value()};
    PublicKey public_key = zuvo::crypto::derive_public_key(secret_key.bytes()).value();
    PublicKey peer = zuvo::crypto::derive_public_key(peer_secret_key.bytes()).value();
    std::array<std::uint8_t, 32> digest{1, 2, 3, 4, 5, 6, 7, 8};
    EVP_KDF* hkdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// The content's newline and two quotes need JSON escapes, so its 209 characters become 212 in the
// canonical form. The fixed timestamp lets a canonical text written once stay right for each later
// call.
zuvo::crypto::EventTemplate typical_event() {
    return {.created_at = 1'700'000'000,
            .kind = 9,
            .tags = {{"h", "0d1b8a3e5c2f4a6b"}, {"p", std::string(64, 'a')}},
            .content = std::string(200, 'x') + "\n\"quoted\""};
}

// --- BIP-340 signing ------------------------------------------------------------------------

void ZuvoSchnorrSign(benchmark::State& state) {
    Fixture& shared = fixture();
    CountingRandomSource random;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            zuvo::crypto::schnorr_sign_digest(shared.secret_key.bytes(), shared.digest, random));
    }
}

void BareSchnorrSign(benchmark::State& state) {
    Fixture& shared = fixture();
    CountingRandomSource random;
    for (auto _ : state) {
        // The key pair is built and wiped in each pass, as the Zuvo call is also handed raw secret
        // bytes and not a ready pair.
        secp256k1_keypair keypair;
        std::array<std::uint8_t, 32> auxiliary;
        std::array<std::uint8_t, 64> signature;
        (void)random.fill(auxiliary);
        benchmark::DoNotOptimize(
            secp256k1_keypair_create(shared.context, &keypair, shared.secret_key.data()));
        benchmark::DoNotOptimize(secp256k1_schnorrsig_sign32(
            shared.context, signature.data(), shared.digest.data(), &keypair, auxiliary.data()));
        OPENSSL_cleanse(&keypair, sizeof keypair);
        benchmark::DoNotOptimize(zuvo::text::hex_encode(signature));
    }
}

// Whole event: public key, canonical form, id, signature. The bare loop hashes a canonical form
// written once beforehand, so the ratio includes our serialisation.
void ZuvoEventSign(benchmark::State& state) {
    Fixture& shared = fixture();
    CountingRandomSource random;
    const zuvo::crypto::EventTemplate event = typical_event();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zuvo::crypto::sign_event(shared.secret_key.bytes(), event, 65'536, random));
    }
}

void BareEventSign(benchmark::State& state) {
    Fixture& shared = fixture();
    CountingRandomSource random;
    const std::string public_key_text = zuvo::text::hex_encode(shared.public_key);
    const std::string canonical =
        zuvo::crypto::canonical_event_text(public_key_text, typical_event()).value();
    for (auto _ : state) {
        secp256k1_keypair keypair;
        secp256k1_xonly_pubkey xonly;
        std::array<std::uint8_t, 32> serialized;
        std::array<std::uint8_t, 32> auxiliary;
        std::array<std::uint8_t, 32> id;
        std::array<std::uint8_t, 64> signature;
        // The pair is made twice per pass, here for the public key and again before signing. Both
        // use the same object, so the one cleanse after signing wipes it.
        benchmark::DoNotOptimize(
            secp256k1_keypair_create(shared.context, &keypair, shared.secret_key.data()));
        benchmark::DoNotOptimize(secp256k1_keypair_xonly_pub(shared.context, &xonly, nullptr, &keypair));
        benchmark::DoNotOptimize(secp256k1_xonly_pubkey_serialize(shared.context, serialized.data(), &xonly));
        benchmark::DoNotOptimize(zuvo::text::hex_encode(serialized));
        zuvo::crypto::EventTemplate copy = typical_event();
        SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), id.data());
        (void)random.fill(auxiliary);
        benchmark::DoNotOptimize(
            secp256k1_keypair_create(shared.context, &keypair, shared.secret_key.data()));
        benchmark::DoNotOptimize(secp256k1_schnorrsig_sign32(shared.context, signature.data(), id.data(),
                                                             &keypair, auxiliary.data()));
        OPENSSL_cleanse(&keypair, sizeof keypair);
        benchmark::DoNotOptimize(zuvo::text::hex_encode(id));
        benchmark::DoNotOptimize(zuvo::text::hex_encode(signature));
        benchmark::DoNotOptimize(copy);
    }
}

// --- BIP-340 verification -------------------------------------------------------------------

void ZuvoSchnorrVerify(benchmark::State& state) {
    Fixture& shared = fixture();
    const std::array<std::uint8_t, 32> auxiliary{};
    const zuvo::crypto::Signature signature =
        zuvo::crypto::schnorr_sign(shared.secret_key.bytes(), shared.digest, auxiliary).value();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zuvo::crypto::schnorr_verify(shared.public_key, shared.digest, signature));
    }
}

void BareSchnorrVerify(benchmark::State& state) {
    Fixture& shared = fixture();
    const std::array<std::uint8_t, 32> auxiliary{};
    const zuvo::crypto::Signature signature =
        zuvo::crypto::schnorr_sign(shared.secret_key.bytes(), shared.digest, auxiliary).value();
    for (auto _ : state) {
        // Parsing recovers the full curve point from the 32-byte x coordinate. It is timed because
        // the Zuvo call starts from the same bytes.
        secp256k1_xonly_pubkey parsed;
        benchmark::DoNotOptimize(
            secp256k1_xonly_pubkey_parse(shared.context, &parsed, shared.public_key.data()));
        benchmark::DoNotOptimize(secp256k1_schnorrsig_verify(
            shared.context, signature.data(), shared.digest.data(), shared.digest.size(), &parsed));
    }
}

// --- NIP-44 ---------------------------------------------------------------------------------

void bare_hkdf(EVP_KDF* kdf, int mode, const std::uint8_t* key, std::size_t key_size,
               const std::uint8_t* other, std::size_t other_size, std::uint8_t* output,
               std::size_t output_size) {
    // Runs one half of HKDF with SHA-256. In extract mode `other` is the salt and the output is 32
    // bytes; in expand mode `other` is the info and `key` is an already extracted key.
    // bare_conversation_key uses the first, encryption and decryption the second.
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    char digest[] = "SHA256";
    // The parameters hold pointers, not copies, so `mode`, `digest` and both buffers must outlive
    // the derive call. Size 0 for the digest name makes OpenSSL measure the string itself.
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key), key_size),
        OSSL_PARAM_construct_octet_string(
            mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY ? OSSL_KDF_PARAM_SALT : OSSL_KDF_PARAM_INFO,
            const_cast<std::uint8_t*>(other), other_size),
        OSSL_PARAM_construct_end(),
    };
    EVP_KDF_derive(context, output, output_size, parameters);
    EVP_KDF_CTX_free(context);
}

// Replaces libsecp256k1's default ECDH hash, which would return a SHA-256 of the compressed point;
// NIP-44 feeds the bare x coordinate to HKDF. Returning 1 reports success to secp256k1_ecdh.
int copy_x(unsigned char* output, const unsigned char* x, const unsigned char*, void*) {
    std::memcpy(output, x, 32);
    return 1;
}

// ECDH between our secret and the peer's public key, then HKDF extract. bare_encrypt and
// bare_decrypt call this each time, so the curve multiplication is part of their timings.
std::array<std::uint8_t, 32> bare_conversation_key(Fixture& shared) {
    // The peer key is only an x coordinate, so 0x02 picks the point with even y. The other choice
    // would negate the point and leave the shared x unchanged.
    std::array<std::uint8_t, 33> compressed{0x02};
    std::memcpy(compressed.data() + 1, shared.peer.data(), 32);
    secp256k1_pubkey point;
    std::array<std::uint8_t, 32> shared_x;
    if (!secp256k1_ec_pubkey_parse(shared.context, &point, compressed.data(), compressed.size()) ||
        !secp256k1_ecdh(shared.context, shared_x.data(), &point, shared.secret_key.data(), copy_x, nullptr)) {
        std::abort();
    }
    std::array<std::uint8_t, 32> key;
    static constexpr char salt[] = "nip44-v2";
    bare_hkdf(shared.hkdf, EVP_KDF_HKDF_MODE_EXTRACT_ONLY, shared_x.data(), 32,
              reinterpret_cast<const std::uint8_t*>(salt), 8, key.data(), key.size());
    OPENSSL_cleanse(shared_x.data(), shared_x.size());
    return key;
}

// Encrypts or decrypts in place, since ChaCha20 XORs a key stream over the bytes. `keys` is the
// 76-byte expansion: bytes 0 to 31 are the cipher key, 32 to 43 the nonce, and 44 to 75 the HMAC
// key, which is not used here.
void bare_chacha(const std::uint8_t* keys, std::uint8_t* bytes, std::size_t size) {
    std::array<std::uint8_t, 16> iv{};
    // OpenSSL's 16-byte ChaCha20 IV starts with a 4-byte block counter, left at zero, and the
    // 12-byte nonce follows it.
    std::memcpy(iv.data() + 4, keys + 32, 12);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex(context, EVP_chacha20(), nullptr, keys, iv.data());
    EVP_EncryptUpdate(context, bytes, &written, bytes, static_cast<int>(size));
    EVP_CIPHER_CTX_free(context);
}

std::string bare_encrypt(Fixture& shared, zuvo::crypto::RandomSource& random,
                         const std::vector<std::uint8_t>& plaintext) {
    std::array<std::uint8_t, 32> key = bare_conversation_key(shared);
    std::array<std::uint8_t, 32> nonce;
    (void)random.fill(nonce);
    // Two length bytes reach 65'535. From 65'536 on, the prefix is two zero bytes and then four
    // length bytes.
    const std::size_t prefix = plaintext.size() < 65'536 ? 2 : 6;
    const std::size_t padded = prefix + zuvo::crypto::nip44_padded_length(plaintext.size());
    // Version byte, nonce, padded body and MAC. The vector starts zeroed, which supplies both the
    // padding after the text and the zero marker of the long prefix.
    std::vector<std::uint8_t> payload(1 + 32 + padded + 32);
    payload[0] = 2;
    std::memcpy(payload.data() + 1, nonce.data(), 32);
    std::uint8_t* body = payload.data() + 33;
    if (prefix == 2) {
        body[0] = static_cast<std::uint8_t>(plaintext.size() >> 8);
        body[1] = static_cast<std::uint8_t>(plaintext.size());
    } else {
        // High byte first: 65'536 is written as 00 01 00 00 in body[2] to body[5].
        for (int index = 0; index < 4; ++index) {
            body[2 + index] = static_cast<std::uint8_t>(plaintext.size() >> (24 - 8 * index));
        }
    }
    std::memcpy(body + prefix, plaintext.data(), plaintext.size());
    std::array<std::uint8_t, 76> keys;
    bare_hkdf(shared.hkdf, EVP_KDF_HKDF_MODE_EXPAND_ONLY, key.data(), 32, nonce.data(), 32, keys.data(),
              keys.size());
    bare_chacha(keys.data(), body, padded);
    unsigned int mac_size = 0;
    // Computed after encryption, over the nonce and the ciphertext but not the version byte, and
    // written right behind the body.
    HMAC(EVP_sha256(), keys.data() + 44, 32, payload.data() + 1, 32 + padded, body + padded, &mac_size);
    OPENSSL_cleanse(keys.data(), keys.size());
    OPENSSL_cleanse(key.data(), key.size());
    // A 100-byte payload gives 34 * 4 = 136 characters, plus one for the NUL that EVP_EncodeBlock
    // writes and the resize drops.
    std::string text((payload.size() + 2) / 3 * 4 + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), payload.data(),
                                       static_cast<int>(payload.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Reverses bare_encrypt: decode, derive the keys from the nonce at offset 1, check the MAC,
// decrypt, then cut out the text. A MAC that does not match gives an empty result.
std::vector<std::uint8_t> bare_decrypt(Fixture& shared, const std::string& text) {
    std::vector<std::uint8_t> payload(text.size() / 4 * 3);
    int length = EVP_DecodeBlock(payload.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    // The index moves one character left for each byte already taken off. For "TQ==" the length
    // starts at 3, text[3] and text[2] lower it to 1, and 'Q' ends the loop.
    while (text[text.size() - 1 - (payload.size() - static_cast<std::size_t>(length))] == '=') {
        --length;  // EVP_DecodeBlock counts padding as zero bytes
    }
    payload.resize(static_cast<std::size_t>(length));
    std::array<std::uint8_t, 32> key = bare_conversation_key(shared);
    std::array<std::uint8_t, 76> keys;
    bare_hkdf(shared.hkdf, EVP_KDF_HKDF_MODE_EXPAND_ONLY, key.data(), 32, payload.data() + 1, 32, keys.data(),
              keys.size());
    // The version byte, nonce and MAC take 1 + 32 + 32 = 65 bytes, so the MAC starts at 33 +
    // padded.
    const std::size_t padded = payload.size() - 65;
    std::array<std::uint8_t, 32> mac;
    unsigned int mac_size = 0;
    HMAC(EVP_sha256(), keys.data() + 44, 32, payload.data() + 1, 32 + padded, mac.data(), &mac_size);
    // This must come before decryption, since the HMAC covers the ciphertext and bare_chacha
    // overwrites it in place.
    if (CRYPTO_memcmp(mac.data(), payload.data() + 33 + padded, 32) != 0) {
        return {};
    }
    bare_chacha(keys.data(), payload.data() + 33, padded);
    OPENSSL_cleanse(keys.data(), keys.size());
    OPENSSL_cleanse(key.data(), key.size());
    std::size_t prefix = 2;
    // Meaningful only after decryption. 1024 arrives as 4 and 0, giving 4 << 8 | 0; 65'536 arrives
    // with two zeros here, which leads to the four-byte length at offset 35.
    std::size_t size = std::size_t{payload[33]} << 8 | payload[34];
    if (size == 0) {
        prefix = 6;
        size = std::size_t{payload[35]} << 24 | std::size_t{payload[36]} << 16 |
               std::size_t{payload[37]} << 8 | payload[38];
    }
    // Dropping the front first puts the text at index 0, and the resize then removes padding and
    // MAC together.
    payload.erase(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(33 + prefix));
    payload.resize(size);
    return payload;
}

std::vector<std::uint8_t> plaintext_of(benchmark::State& state) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(state.range(0)), 'm');
}

void ZuvoNip44Encrypt(benchmark::State& state) {
    Fixture& shared = fixture();
    CountingRandomSource random;
    const std::vector<std::uint8_t> plaintext = plaintext_of(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            zuvo::crypto::nip44_encrypt(shared.secret_key.bytes(), shared.peer, plaintext, random));
    }
    // Counts plaintext, not the longer base64 payload: 1000 passes at 1024 report 1'024'000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BareNip44Encrypt(benchmark::State& state) {
    Fixture& shared = fixture();
    CountingRandomSource random;
    const std::vector<std::uint8_t> plaintext = plaintext_of(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bare_encrypt(shared, random, plaintext));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void ZuvoNip44Decrypt(benchmark::State& state) {
    Fixture& shared = fixture();
    CountingRandomSource random;
    const std::vector<std::uint8_t> plaintext = plaintext_of(state);
    const std::string payload =
        zuvo::crypto::nip44_encrypt(shared.secret_key.bytes(), shared.peer, plaintext, random).value();
    // Checks before timing that the bare code reads Zuvo's payload. After SkipWithError the loop
    // below runs no passes, so no return is needed.
    if (bare_decrypt(shared, payload) != plaintext) {
        state.SkipWithError("the bare decryption disagrees");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            zuvo::crypto::nip44_decrypt(shared.secret_key.bytes(), shared.peer, payload));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BareNip44Decrypt(benchmark::State& state) {
    Fixture& shared = fixture();
    CountingRandomSource random;
    const std::vector<std::uint8_t> plaintext = plaintext_of(state);
    const std::string payload = bare_encrypt(shared, random, plaintext);
    // The reverse check, with Zuvo opening the bare payload. A rejected payload makes value()
    // throw, so the skip covers only a plaintext that differs.
    if (zuvo::crypto::nip44_decrypt(shared.secret_key.bytes(), shared.peer, payload).value() != plaintext) {
        state.SkipWithError("the bare encryption disagrees");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(bare_decrypt(shared, payload));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void ZuvoConversationKey(benchmark::State& state) {
    Fixture& shared = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            zuvo::crypto::nip44_conversation_key(shared.secret_key.bytes(), shared.peer));
    }
}

void BareConversationKey(benchmark::State& state) {
    Fixture& shared = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bare_conversation_key(shared));
    }
}

BENCHMARK(ZuvoSchnorrSign);
BENCHMARK(BareSchnorrSign);
BENCHMARK(ZuvoEventSign);
BENCHMARK(BareEventSign);
BENCHMARK(ZuvoSchnorrVerify);
BENCHMARK(BareSchnorrVerify);
// The two sizes exercise both length prefixes in the bare code: 1024 takes two bytes, and 65'536
// is the smallest size that takes six.
BENCHMARK(ZuvoNip44Encrypt)->Arg(1024)->Arg(65'536);
BENCHMARK(BareNip44Encrypt)->Arg(1024)->Arg(65'536);
BENCHMARK(ZuvoNip44Decrypt)->Arg(1024)->Arg(65'536);
BENCHMARK(BareNip44Decrypt)->Arg(1024)->Arg(65'536);
BENCHMARK(ZuvoConversationKey);
BENCHMARK(BareConversationKey);

}  // namespace zuvo::bench::crypto_bench
