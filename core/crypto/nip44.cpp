/*
 * Encrypts and decrypts NIP-44 version 2 messages. A secret key and a peer's public key give a
 * conversation key, and that key with a message's nonce gives the cipher and HMAC keys for the
 * message. A payload is laid out as version byte, nonce, encrypted length prefix with padded
 * plaintext, and MAC, then written as base64. Encryption and decryption work in place inside that
 * one buffer. Decryption checks version and sizes, then the MAC, and only then decrypts and checks
 * the padding. The self functions at the end use the caller's own public key as the peer.
 */
#include "core/crypto/nip44.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/crypto/ecdh.hpp"
#include "core/crypto/hashing.hpp"
#include "core/text/base64.hpp"

namespace zuvo::crypto {
namespace {

constexpr std::uint8_t version = 2;
constexpr std::size_t nonce_size = 32;
constexpr std::size_t mac_size = 32;
constexpr std::size_t header_size = 1 + nonce_size;
// The first length that no longer fits a 2-byte prefix.
constexpr std::uint64_t short_length_limit = 65'536;
constexpr std::uint64_t plaintext_limit = std::uint64_t{1} << 32;
// The smallest message: 1 version byte, 32 nonce, 2 length prefix, 32 padded plaintext and 32 MAC,
// 99 in all.
constexpr std::size_t minimum_payload_size = 99;
// One more than the largest payload. A plaintext of 2^32 - 1 bytes pads to 2^32, and header 33,
// prefix 6 and MAC 32 add 71, so this is 2^32 + 72 and is compared with >=.
constexpr std::uint64_t payload_size_limit = 4'294'967'368;
// The same bound in base64: 4,294,967,367 bytes are 1,431,655,789 groups of three, hence
// 5,726,623,156 characters, plus one.
constexpr std::uint64_t payload_text_limit = 5'726'623'157;

constexpr std::string_view allocation_failed_text = "failed to allocate NIP-44 payload buffer";

// Keys for one message, derived from the conversation key and the nonce; wiped on release.
struct MessageKeys {
    // 32 bytes of ChaCha20 key, then 12 of nonce, then 32 of HMAC key; the accessors below rely on
    // these offsets, 0, 32 and 44.
    std::array<std::uint8_t, 76> bytes;

    MessageKeys(std::span<const std::uint8_t, 32> conversation_key, std::span<const std::uint8_t> nonce) {
        hkdf_expand(conversation_key, nonce, bytes);
    }
    // Without copies, the destructor's wipe reaches the only instance of the keys.
    MessageKeys(const MessageKeys&) = delete;
    MessageKeys& operator=(const MessageKeys&) = delete;
    ~MessageKeys() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

    [[nodiscard]] const std::uint8_t* chacha_key() const { return bytes.data(); }
    [[nodiscard]] const std::uint8_t* chacha_nonce() const { return bytes.data() + 32; }
    [[nodiscard]] std::span<const std::uint8_t> hmac_key() const { return std::span(bytes).subspan(44); }
};

// ChaCha20 (RFC 8439 layout, block counter 0) over `bytes` in place.
void chacha20_in_place(const MessageKeys& keys, std::span<std::uint8_t> bytes) {
    // OpenSSL takes a 16-byte value here: the block counter in the first 4 bytes, left zero, and
    // the nonce in the other 12.
    std::array<std::uint8_t, 16> counter_and_nonce{};
    std::memcpy(counter_and_nonce.data() + 4, keys.chacha_nonce(), 12);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    bool ok = context != nullptr && EVP_EncryptInit_ex(context, EVP_chacha20(), nullptr, keys.chacha_key(),
                                                       counter_and_nonce.data());
    // The update call takes its length as an int, so large buffers go through in pieces of 2^30
    // bytes. The context carries the keystream on from one piece to the next; 2.5 * 2^30 bytes
    // take three calls. As the cipher is an XOR with the keystream, the same function also
    // decrypts.
    constexpr std::size_t chunk = std::size_t{1} << 30;
    for (std::size_t offset = 0; ok && offset < bytes.size(); offset += chunk) {
        const int length = static_cast<int>(std::min(chunk, bytes.size() - offset));
        int written = 0;
        ok = EVP_EncryptUpdate(context, bytes.data() + offset, &written, bytes.data() + offset, length) &&
             written == length;
    }
    EVP_CIPHER_CTX_free(context);
    if (!ok) {
        std::abort();  // OpenSSL without ChaCha20: nothing sensible can follow
    }
}

void write_big_endian(std::uint8_t* output, std::uint64_t value, int bytes) {
    for (int index = bytes - 1; index >= 0; --index) {
        // Fills from the last byte backwards, taking the low 8 bits each time: 300 in 2 bytes
        // becomes 01 2c.
        output[index] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

std::uint64_t read_big_endian(const std::uint8_t* input, int bytes) {
    std::uint64_t value = 0;
    for (int index = 0; index < bytes; ++index) {
        value = value << 8 | input[index];
    }
    return value;
}

std::size_t length_prefix_size(std::uint64_t plaintext_length) {
    // The long form is two zero bytes followed by a 4-byte length: 65,535 takes 2 bytes and 65,536
    // takes 6.
    return plaintext_length < short_length_limit ? 2 : 6;
}

std::expected<std::uint8_t, std::string> read_version(std::string_view payload) {
    if (payload.empty()) {
        return std::unexpected("version not found");
    }
    // Four base64 characters decode to at most three bytes, enough to learn the version without
    // decoding the whole message. A shorter text is decoded as unpadded.
    const std::string_view first = payload.substr(0, 4);
    const auto bytes =
        text::base64_decode(first, text::Base64Alphabet::Standard,
                            first.size() == 4 ? text::Base64Padding::Padded : text::Base64Padding::Unpadded);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    if (bytes->empty()) {
        return std::unexpected("version not found");
    }
    return bytes->front();
}

}  // namespace

std::expected<SecretBytes, std::string> nip44_conversation_key(std::span<const std::uint8_t> secret_key,
                                                               const PublicKey& peer) {
    // Both parties reach the same shared x coordinate, each from their own secret key and the
    // other's public key, so either can derive this conversation key.
    auto shared_x = ecdh_shared_x(secret_key, peer);
    if (!shared_x) {
        return std::unexpected(shared_x.error());
    }
    constexpr std::string_view salt = "nip44-v2";
    Digest key = hkdf_extract(std::span(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()),
                              shared_x->bytes());
    SecretBytes conversation_key(key);
    // SecretBytes now holds the key, so the copy left on the stack is wiped.
    OPENSSL_cleanse(key.data(), key.size());
    return conversation_key;
}

std::uint64_t nip44_padded_length(std::uint64_t plaintext_length) {
    // This also covers a length of zero, for which the subtraction below would wrap around.
    if (plaintext_length <= 32) {
        return 32;
    }
    const std::uint64_t next_power = std::bit_ceil(plaintext_length);
    // Padding goes in steps of an eighth of the next power of two, but of 32 up to 256. For 257
    // the next power is 512 and the step 64, so 64 * (256 / 64 + 1) = 320.
    const std::uint64_t chunk = next_power <= 256 ? 32 : next_power / 8;
    return chunk * ((plaintext_length - 1) / chunk + 1);
}

std::expected<std::string, std::string> nip44_encrypt_with_conversation_key(
    std::span<const std::uint8_t, 32> conversation_key, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t, 32> nonce) {
    if (plaintext.empty()) {
        return std::unexpected("message empty");
    }
    if (plaintext.size() >= plaintext_limit) {
        return std::unexpected("message too long");
    }
    const std::size_t prefix_size = length_prefix_size(plaintext.size());
    const std::size_t padded_size = prefix_size + nip44_padded_length(plaintext.size());
    try {
        // The vector starts zeroed, and the code relies on it: neither the padding after the
        // plaintext nor the two leading zeros of a long prefix are written explicitly.
        std::vector<std::uint8_t> payload(header_size + padded_size + mac_size);
        payload[0] = version;
        std::copy(nonce.begin(), nonce.end(), payload.begin() + 1);
        std::uint8_t* const padded = payload.data() + header_size;
        if (prefix_size == 2) {
            write_big_endian(padded, plaintext.size(), 2);
        } else {
            write_big_endian(padded + 2, plaintext.size(), 4);
        }
        std::copy(plaintext.begin(), plaintext.end(), padded + prefix_size);

        const MessageKeys keys(conversation_key, nonce);
        chacha20_in_place(keys, std::span(padded, padded_size));
        // The MAC is taken after encryption and covers the nonce and the ciphertext, but not the
        // version byte. Decryption must hash the same range.
        const Digest mac =
            hmac_sha256(keys.hmac_key(), std::span(payload.data() + 1, nonce_size + padded_size));
        std::copy(mac.begin(), mac.end(), padded + padded_size);
        return text::base64_encode(payload);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string(allocation_failed_text));
    }
}

std::expected<std::string, std::string> nip44_encrypt(std::span<const std::uint8_t> secret_key,
                                                      const PublicKey& peer,
                                                      std::span<const std::uint8_t> plaintext,
                                                      RandomSource& random) {
    std::array<std::uint8_t, nonce_size> nonce;
    // Each message needs a fresh nonce: repeating one under the same conversation key would repeat
    // the keystream, so a failed draw stops the encryption.
    if (!random.fill(nonce)) {
        return std::unexpected("could not draw a NIP-44 nonce");
    }
    const auto conversation_key = nip44_conversation_key(secret_key, peer);
    if (!conversation_key) {
        return std::unexpected(conversation_key.error());
    }
    return nip44_encrypt_with_conversation_key(
        std::span<const std::uint8_t, 32>(conversation_key->data(), 32), plaintext, nonce);
}

std::expected<std::string, std::string> nip44_encrypt(std::span<const std::uint8_t> secret_key,
                                                      const PublicKey& peer, std::string_view plaintext,
                                                      RandomSource& random) {
    return nip44_encrypt(secret_key, peer,
                         std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()),
                         random);
}

std::expected<std::vector<std::uint8_t>, std::string> nip44_decrypt_payload(
    std::span<const std::uint8_t, 32> conversation_key, std::vector<std::uint8_t> payload) {
    // This minimum keeps the size subtraction below from wrapping and leaves at least 99 - 33 - 32
    // = 34 padded bytes. The version byte is not examined here; nip44_decrypt does that
    // beforehand.
    if (payload.size() < minimum_payload_size) {
        return std::unexpected("payload size is too short");
    }
    if (payload.size() >= payload_size_limit) {
        return std::unexpected("message too long");
    }

    const std::span<const std::uint8_t> nonce(payload.data() + 1, nonce_size);
    const std::size_t padded_size = payload.size() - header_size - mac_size;
    std::uint8_t* const padded = payload.data() + header_size;
    const MessageKeys keys(conversation_key, nonce);
    const Digest mac = hmac_sha256(keys.hmac_key(), std::span(payload.data() + 1, nonce_size + padded_size));
    // Compared in a time that does not depend on where the bytes differ, and before decryption, so
    // a payload that fails stays encrypted.
    if (CRYPTO_memcmp(mac.data(), padded + padded_size, mac_size) != 0) {
        return std::unexpected("invalid HMAC");
    }
    chacha20_in_place(keys, std::span(padded, padded_size));

    std::size_t prefix_size = 2;
    std::uint64_t plaintext_length = read_big_endian(padded, 2);
    // Zero is no valid short length, as empty messages are refused when encrypting, so it marks
    // the long form.
    if (plaintext_length == 0) {
        prefix_size = 6;
        plaintext_length = read_big_endian(padded + 2, 4);  // at least 34 padded bytes are present
        // A length that fits the short prefix must use it, so each length has just one accepted
        // encoding.
        if (plaintext_length < short_length_limit) {
            return std::unexpected("invalid padding");
        }
    }
    // The padded size must be exactly what encryption would produce: 34 bytes fit lengths 1 to 32
    // and nothing else. This also proves that the stated length lies within the buffer, so the
    // resize below can only shrink it.
    if (padded_size != prefix_size + nip44_padded_length(plaintext_length)) {
        return std::unexpected("invalid padding");
    }
    // Moves the plaintext to the front of the same buffer, avoiding a second allocation; the
    // resize then cuts off the padding and the MAC.
    payload.erase(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(header_size + prefix_size));
    payload.resize(plaintext_length);
    return payload;
}

std::expected<std::vector<std::uint8_t>, std::string> nip44_decrypt(std::span<const std::uint8_t> secret_key,
                                                                    const PublicKey& peer,
                                                                    std::string_view payload_text) {
    // The version is read first, so a message of another version is reported as such and not as a
    // length or base64 error.
    const auto payload_version = read_version(payload_text);
    if (!payload_version) {
        return std::unexpected(payload_version.error());
    }
    if (*payload_version != version) {
        return std::unexpected("unknown version: " + std::to_string(*payload_version));
    }
    // Checked before decoding, so an oversized text does not cause a large allocation.
    if (payload_text.size() >= payload_text_limit) {
        return std::unexpected("message too long");
    }
    std::vector<std::uint8_t> payload;
    try {
        auto decoded = text::base64_decode(payload_text);
        if (!decoded) {
            return std::unexpected(decoded.error());
        }
        payload = std::move(*decoded);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string(allocation_failed_text));
    }

    const auto conversation_key = nip44_conversation_key(secret_key, peer);
    if (!conversation_key) {
        return std::unexpected(conversation_key.error());
    }
    return nip44_decrypt_payload(std::span<const std::uint8_t, 32>(conversation_key->data(), 32),
                                 std::move(payload));
}

std::expected<SecretBytes, std::string> nip44_decrypt_secret(std::span<const std::uint8_t> secret_key,
                                                             const PublicKey& peer,
                                                             std::string_view payload) {
    auto plaintext = nip44_decrypt(secret_key, peer, payload);
    if (!plaintext) {
        return std::unexpected(std::move(plaintext.error()));
    }
    // The secret is taken over before the plain vector is wiped, as the wipe destroys its content.
    SecretBytes secret(*plaintext);
    // The decryption shifted the plaintext inside its buffer; wipe all of it, not only its size.
    plaintext->resize(plaintext->capacity());
    OPENSSL_cleanse(plaintext->data(), plaintext->size());
    return secret;
}

std::expected<std::string, std::string> nip44_seal_to_self(std::span<const std::uint8_t> secret_key,
                                                           std::string_view plaintext, RandomSource& random) {
    const auto own_key = derive_public_key(secret_key);
    if (!own_key) {
        return std::unexpected(own_key.error());
    }
    // With the own public key as peer, the conversation key depends on the secret key alone, so
    // nip44_open_from_self can derive it again.
    return nip44_encrypt(secret_key, *own_key, plaintext, random);
}

std::expected<std::vector<std::uint8_t>, std::string> nip44_open_from_self(
    std::span<const std::uint8_t> secret_key, std::string_view payload) {
    // An invalid secret key is refused here, before the payload is looked at.
    const auto own_key = derive_public_key(secret_key);
    if (!own_key) {
        return std::unexpected(own_key.error());
    }
    return nip44_decrypt(secret_key, *own_key, payload);
}

}  // namespace zuvo::crypto
