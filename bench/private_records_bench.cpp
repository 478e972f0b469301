// `relay_decode_reminders` over a full batch of the largest reminders beside a bare loop that
// does the cryptographic work alone with libsecp256k1 and OpenSSL: SHA-256 of each canonical
// form (written once beforehand), the BIP-340 verification and the NIP-44 decryption under a
// conversation key formed once. The decode under the identity lock is measured on its own too,
// which is how long one batch holds the lock.
#include <benchmark/benchmark.h>

#include <secp256k1.h>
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

#include "app/identity/identity_key_steps.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/identity/private_record_opening.hpp"
#include "app/identity/relay_event_signing.hpp"
#include "app/relay/reminders/reminders_commands.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"
#include "testing/app/identity_fixture.hpp"

namespace {

using nlohmann::json;

constexpr std::size_t batch_size = 256;

// The largest plaintext of which 256 sealed events still fit the batch's 4,194,304 bytes: NIP-44
// pads 10,241 bytes to 12,288, which would take each event past 16,384 bytes of JSON.
constexpr std::size_t plaintext_bytes = 10'240;

// A pending reminder whose compact JSON takes `plaintext_bytes`: a target with the longest
// preview and a long note, both of three-byte characters, within every unit limit.
std::string largest_payload(std::size_t index) {
    const auto euros = [](std::size_t count) {
        std::string text;
        for (std::size_t character = 0; character < count; ++character) {
            text += "\xe2\x82\xac";
        }
        return text;
    };
    json payload = {{"status", "pending"},
                    {"note", ""},
                    {"target",
                     {{"eventId", std::string(64, 'e')},
                      {"authorPubkey", std::string(64, 'a')},
                      {"channelId", "channel-" + std::to_string(index)},
                      {"preview", euros(1'024)}}}};
    const std::size_t room = plaintext_bytes - zuvo::json::dump(payload).size();
    payload["note"] = euros(room / 3) + std::string(room % 3, 'n');
    return zuvo::json::dump(payload);
}

struct Batch {
    zuvo::testing::IdentityFixture identity;
    std::vector<json> events;
    std::vector<std::string> canonical_forms;
    secp256k1_context* context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::array<std::uint8_t, 32> conversation_key{};
    EVP_KDF* hkdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    // What one signing may seal: 16,384 bytes of payload.
    std::string largest_signed_payload = [] {
        json payload = {{"status", "pending"}, {"note", ""}};
        const std::size_t room = 16'384 - zuvo::json::dump(payload).size();
        std::string note;
        for (std::size_t character = 0; character < room / 3; ++character) {
            note += "\xe2\x82\xac";
        }
        payload["note"] = note + std::string(room % 3, 'n');
        return zuvo::json::dump(payload);
    }();

    Batch() {
        identity.save_identity_text(zuvo::testing::IdentityFixture::nsec_of(91));
        identity.rebuild_host();
        const zuvo::SecretBytes secret_key(std::string(32, static_cast<char>(91)));
        const auto key = zuvo::app::identity::own_conversation_key(secret_key).value();
        std::memcpy(conversation_key.data(), key.data(), 32);
        for (std::size_t index = 0; index < batch_size; ++index) {
            const std::string d =
                zuvo::text::hex_encode(std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(index)));
            const auto content =
                zuvo::app::identity::identity_seal_kit(*identity.host, largest_payload(index),
                                                       zuvo::app::identity::KitSealing::Seal)
                    .value();
            const auto event =
                zuvo::app::identity::identity_sign_event(*identity.host,
                                                         {.created_at = 1'700'000'000,
                                                          .kind = 30300,
                                                          .tags = {{"d", d}, {"not_before", "1700000600"}},
                                                          .content = content},
                                                         zuvo::app::identity::default_event_size_limit)
                    .value();
            events.push_back(zuvo::crypto::signed_event_json(event));
            canonical_forms.push_back(
                zuvo::crypto::canonical_event_text(event.pubkey,
                                                   {event.created_at, event.kind, event.tags, event.content})
                    .value());
        }
    }
};

Batch& batch() {
    static Batch shared;
    return shared;
}

void bare_expand(EVP_KDF* kdf, const std::uint8_t* key, const std::uint8_t* nonce, std::uint8_t* output) {
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key), 32),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(nonce), 32),
        OSSL_PARAM_construct_end(),
    };
    EVP_KDF_derive(context, output, 76, parameters);
    EVP_KDF_CTX_free(context);
}

// One event's signature and sealed content, checked and opened with the libraries alone.
std::size_t bare_open(Batch& shared, const json& event, const std::string& canonical) {
    std::array<std::uint8_t, 32> digest;
    SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), digest.data());
    const auto id = zuvo::text::hex_decode(event["id"].get_ref<const std::string&>()).value();
    const auto pubkey = zuvo::text::hex_decode(event["pubkey"].get_ref<const std::string&>()).value();
    const auto signature = zuvo::text::hex_decode(event["sig"].get_ref<const std::string&>()).value();
    secp256k1_xonly_pubkey parsed;
    if (std::memcmp(digest.data(), id.data(), 32) != 0 ||
        !secp256k1_xonly_pubkey_parse(shared.context, &parsed, pubkey.data()) ||
        !secp256k1_schnorrsig_verify(shared.context, signature.data(), id.data(), 32, &parsed)) {
        return 0;
    }
    const std::string& text = event["content"].get_ref<const std::string&>();
    std::vector<std::uint8_t> payload(text.size() / 4 * 3);
    int length = EVP_DecodeBlock(payload.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    while (text[text.size() - 1 - (payload.size() - static_cast<std::size_t>(length))] == '=') {
        --length;  // EVP_DecodeBlock counts padding as zero bytes
    }
    payload.resize(static_cast<std::size_t>(length));
    std::array<std::uint8_t, 76> keys;
    bare_expand(shared.hkdf, shared.conversation_key.data(), payload.data() + 1, keys.data());
    const std::size_t padded = payload.size() - 65;
    std::array<std::uint8_t, 32> mac;
    unsigned int mac_size = 0;
    HMAC(EVP_sha256(), keys.data() + 44, 32, payload.data() + 1, 32 + padded, mac.data(), &mac_size);
    if (CRYPTO_memcmp(mac.data(), payload.data() + 33 + padded, 32) != 0) {
        return 0;
    }
    std::array<std::uint8_t, 16> iv{};
    std::memcpy(iv.data() + 4, keys.data() + 32, 12);
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex(cipher, EVP_chacha20(), nullptr, keys.data(), iv.data());
    EVP_EncryptUpdate(cipher, payload.data() + 33, &written, payload.data() + 33, static_cast<int>(padded));
    EVP_CIPHER_CTX_free(cipher);
    OPENSSL_cleanse(keys.data(), keys.size());
    return std::size_t{payload[33]} << 8 | payload[34];
}

void ZuvoDecodeReminders(benchmark::State& state) {
    Batch& shared = batch();
    for (auto _ : state) {
        if (!zuvo::app::relay::reminders::check_reminder_batch(shared.events)) {
            state.SkipWithError("the batch is over its limits");
            return;
        }
        const auto decoded =
            zuvo::app::relay::reminders::decode_reminders_answer(*shared.identity.host, shared.events);
        if (!decoded || decoded->size() != batch_size) {
            state.SkipWithError("the batch did not decode");
            return;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch_size));
}

// The part of a decode that holds the identity lock.
void ZuvoDecodeRemindersUnderLock(benchmark::State& state) {
    Batch& shared = batch();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            zuvo::app::relay::reminders::decode_reminders_answer(*shared.identity.host, shared.events));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch_size));
}

void BareVerifyAndDecrypt(benchmark::State& state) {
    Batch& shared = batch();
    for (auto _ : state) {
        std::size_t opened = 0;
        for (std::size_t index = 0; index < batch_size; ++index) {
            opened +=
                bare_open(shared, shared.events[index], shared.canonical_forms[index]) == plaintext_bytes ? 1
                                                                                                          : 0;
        }
        if (opened != batch_size) {
            state.SkipWithError("the bare loop disagrees");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch_size));
}

// The two identity jobs of one signing, each holding the lock on its own: sealing the largest
// plaintext a reminder may have, then signing the event that carries it.
void ZuvoSealReminderUnderLock(benchmark::State& state) {
    Batch& shared = batch();
    const std::string plaintext = shared.largest_signed_payload;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            zuvo::app::identity::identity_encrypt_reminder(*shared.identity.host, plaintext));
    }
}

void ZuvoSignReminderUnderLock(benchmark::State& state) {
    Batch& shared = batch();
    const std::string content =
        zuvo::app::identity::identity_encrypt_reminder(*shared.identity.host, shared.largest_signed_payload)
            .value();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zuvo::app::identity::identity_sign_event(
            *shared.identity.host,
            {.created_at = 1'700'000'000,
             .kind = 30300,
             .tags = {{"d", std::string(32, 'a')}, {"not_before", "1"}},
             .content = content},
            zuvo::app::identity::default_event_size_limit));
    }
}

BENCHMARK(ZuvoDecodeReminders)->Unit(benchmark::kMillisecond);
BENCHMARK(ZuvoSealReminderUnderLock)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZuvoSignReminderUnderLock)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZuvoDecodeRemindersUnderLock)->Unit(benchmark::kMillisecond);
BENCHMARK(BareVerifyAndDecrypt)->Unit(benchmark::kMillisecond);

}  // namespace
