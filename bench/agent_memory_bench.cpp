// Decoding 1,024 agent memory events (16 slugs a page, as the relay hands them over) with the
// memory read's decoder, beside a bare libsecp256k1/OpenSSL loop doing the same cryptography in
// the same run: the id's SHA-256 and BIP-340 verification, the NIP-44 HMAC and ChaCha20
// decryption, the re-encryption under the payload's own nonce with its base64 text, and the d
// tag's HMAC. Compare the pair's times per run; the decoder also reads every event and body as
// JSON, which the baseline skips.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/identity/relay_event_signing.hpp"
#include "app/relay/agent/memory_decode.hpp"
#include "core/crypto/agent_memory_slug.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip44.hpp"
#include "core/json/writer.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "platform/clock.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::bench::agent_memory_bench {

namespace agent = zuvo::app::relay::agent;
namespace crypto = zuvo::crypto;

// Has to stay a multiple of 16: the decoder benchmark slices the events in steps of 16 without
// clamping the last page. Both benchmarks also check their results against this count.
constexpr std::size_t event_count = 1'024;
const std::vector<std::uint8_t> agent_secret(32, 7);
const std::vector<std::uint8_t> viewer_secret(32, 5);

// Holds each event twice at the same index, as signed JSON in `events` for the decoder and as
// loose pieces in `bare` for the baseline, so both sides work on identical ciphertexts and
// signatures.
struct Fixture {
    std::string viewer;
    std::string agent;
    std::array<std::uint8_t, 32> conversation_key{};
    std::vector<nlohmann::json> events;
    // What the baseline needs of each event, already out of its JSON.
    struct Bare {
        // The serialized array whose SHA-256 is the event id. Hashing it again yields the message
        // the signature is checked against.
        std::string commitment;
        std::array<std::uint8_t, 64> signature;
        std::string content;
        std::string slug;
        std::string address;
    };
    std::vector<Bare> bare;
};

// Built on the first call and shared afterwards. Both benchmarks call it before their timing
// loops, so the encryption and signing done here stay out of the measured time.
const Fixture& fixture() {
    static const Fixture built = [] {
        Fixture made;
        made.viewer = crypto::public_key_hex(viewer_secret).value();
        made.agent = crypto::public_key_hex(agent_secret).value();
        // Derived from the agent's secret and the viewer's public key. The derivation is
        // symmetric, so the decoder reaches the same key from the viewer's secret and the agent's
        // public key.
        const auto key =
            crypto::nip44_conversation_key(agent_secret, crypto::parse_public_key_hex(made.viewer).value())
                .value();
        std::memcpy(made.conversation_key.data(), key.bytes().data(), 32);
        // The fixed seed makes the nonces repeat from run to run.
        zuvo::testing::SeededRandomSource random(5);
        for (std::size_t index = 0; index < event_count; ++index) {
            // The index makes every slug distinct, and with it every d tag address.
            const std::string slug = "mem/notes/" + std::to_string(index);
            const std::string body = nlohmann::json{{"slug", slug}, {"value", std::string(200, 'n')}}.dump();
            std::array<std::uint8_t, 32> nonce{};
            random.fill(nonce);
            const std::string content =
                crypto::nip44_encrypt_with_conversation_key(
                    made.conversation_key,
                    std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), nonce)
                    .value();
            const std::string address = zuvo::crypto::agent_memory_d_tag(made.conversation_key, slug);
            const auto event =
                zuvo::app::identity::sign_relay_event(
                    agent_secret,
                    {1'700'000'000 + index, 30174, {{"d", address}, {"p", made.viewer}}, content}, 1u << 20,
                    random)
                    .value();
            made.events.push_back(crypto::signed_event_json(event));
            // The array's element order and compact text must match what was hashed when the event
            // was signed, or the baseline's signature check fails.
            Fixture::Bare bare{
                zuvo::json::dump(nlohmann::json::array(
                    {0, event.pubkey, event.created_at, event.kind, event.tags, event.content})),
                {},
                content,
                slug,
                address};
            const auto signature = zuvo::text::hex_decode(event.sig).value();
            std::memcpy(bare.signature.data(), signature.data(), 64);
            made.bare.push_back(std::move(bare));
        }
        return made;
    }();
    return built;
}

void BM_MemoryDecoder(benchmark::State& state) {
    const Fixture& data = fixture();
    // Cut before the timing loop, so building the 64 pages is not measured.
    std::vector<std::vector<agent::MemoryElement>> pages;
    for (std::size_t start = 0; start < event_count; start += 16) {
        pages.emplace_back(data.events.begin() + static_cast<std::ptrdiff_t>(start),
                           data.events.begin() + static_cast<std::ptrdiff_t>(start + 16));
    }
    const auto clock = std::make_shared<zuvo::platform::SteadyClock>();
    for (auto _ : state) {
        // A fresh collector for each iteration, so the size check below counts the versions of one
        // pass only.
        agent::MemoryCollector collector;
        const agent::MemoryPageScope scope{data.viewer, data.agent, clock,
                                           clock->now() + std::chrono::hours(1)};
        for (const auto& page : pages) {
            benchmark::DoNotOptimize(
                agent::decode_agent_memories(collector, viewer_secret, data.viewer, scope, page));
        }
        if (collector.versions.size() != event_count || collector.partial) {
            state.SkipWithError("the decoder refused events");
        }
    }
}

// HKDF-expand of the NIP-44 message keys: ChaCha20 key, ChaCha20 nonce, HMAC key.
std::array<std::uint8_t, 96> message_keys(const std::array<std::uint8_t, 32>& key,
                                          const std::uint8_t* nonce) {
    std::array<std::uint8_t, 96> out{};
    std::vector<std::uint8_t> block;
    for (std::uint8_t round = 1; round <= 3; ++round) {
        // Picks the previous round's 32 bytes, which HKDF puts before the nonce. Round 1 gets an
        // empty range, round 2 gets bytes 0 to 31 and round 3 gets bytes 32 to 63.
        block.assign(out.begin() + (round - 1) * 32 - (round > 1 ? 32 : 0), out.begin() + (round - 1) * 32);
        block.insert(block.end(), nonce, nonce + 32);
        block.push_back(round);
        unsigned int length = 32;
        HMAC(EVP_sha256(), key.data(), 32, block.data(), block.size(), out.data() + (round - 1) * 32,
             &length);
    }
    return out;
}

// XORs the keystream into the buffer in place, so the same call both encrypts and decrypts. `keys`
// is the output of `message_keys`: the cipher key is at 0 and the 12-byte nonce at 32.
void chacha(const std::uint8_t* keys, std::uint8_t* bytes, std::size_t size) {
    // OpenSSL's ChaCha20 takes a 16-byte IV whose first four bytes are the block counter. They
    // stay zero and the nonce follows at offset 4.
    std::array<std::uint8_t, 16> iv{};
    std::memcpy(iv.data() + 4, keys + 32, 12);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex(context, EVP_chacha20(), nullptr, keys, iv.data());
    EVP_EncryptUpdate(context, bytes, &written, bytes, static_cast<int>(size));
    EVP_CIPHER_CTX_free(context);
}

void BM_BareCryptography(benchmark::State& state) {
    const Fixture& data = fixture();
    secp256k1_context* context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    secp256k1_xonly_pubkey author;
    const auto author_bytes = zuvo::text::hex_decode(data.agent).value();
    // All events share one author, so the key is parsed once, outside the timing.
    if (!secp256k1_xonly_pubkey_parse(context, &author, author_bytes.data())) {
        state.SkipWithError("the agent key does not parse");
        secp256k1_context_destroy(context);
        return;
    }
    for (auto _ : state) {
        // Counts the events that pass every check. A failed step skips its event, which leaves the
        // total short and trips the comparison after the loop.
        std::size_t opened = 0;
        for (const Fixture::Bare& event : data.bare) {
            std::array<std::uint8_t, 32> id{};
            SHA256(reinterpret_cast<const std::uint8_t*>(event.commitment.data()), event.commitment.size(),
                   id.data());
            if (!secp256k1_schnorrsig_verify(context, event.signature.data(), id.data(), 32, &author)) {
                continue;
            }
            // The payload is a version byte, a 32-byte nonce, the ciphertext and a 32-byte MAC.
            std::vector<std::uint8_t> payload = zuvo::text::base64_decode(event.content).value();
            const std::uint8_t* nonce = payload.data() + 1;
            const auto keys = message_keys(data.conversation_key, nonce);
            // For slug `mem/notes/0` the body is 233 bytes, which NIP-44 pads to 256 and prefixes
            // with a 2-byte length. The payload is then 323 bytes and `sealed` is 258.
            const std::size_t sealed = payload.size() - 33 - 32;
            std::array<std::uint8_t, 32> mac{};
            unsigned int length = 32;
            // The MAC key starts at 44, after the 32-byte cipher key and 12-byte nonce. The MAC
            // covers the nonce and ciphertext, which lie side by side in the payload, but not the
            // version byte.
            HMAC(EVP_sha256(), keys.data() + 44, 32, nonce, 32 + sealed, mac.data(), &length);
            if (std::memcmp(mac.data(), payload.data() + 33 + sealed, 32) != 0) {
                continue;
            }
            std::vector<std::uint8_t> padded(payload.begin() + 33,
                                             payload.begin() + 33 + static_cast<std::ptrdiff_t>(sealed));
            // The first pass decrypts and the second encrypts again with the same keystream,
            // bringing back the ciphertext. With either one removed, the rebuilt payload would no
            // longer match the event's content.
            chacha(keys.data(), padded.data(), padded.size());
            chacha(keys.data(), padded.data(), padded.size());
            std::vector<std::uint8_t> again(payload.begin(), payload.begin() + 33);
            again.insert(again.end(), padded.begin(), padded.end());
            // Starts one byte in to leave out the version byte, as the first MAC did.
            HMAC(EVP_sha256(), keys.data() + 44, 32, again.data() + 1, again.size() - 1, mac.data(), &length);
            again.insert(again.end(), mac.begin(), mac.end());
            if (zuvo::text::base64_encode(again) != event.content) {
                continue;
            }
            std::string message = "agent-memory/v1/d-tag";
            // Appended by itself because a zero byte inside the literal would end the string
            // there. It separates the fixed label from the slug.
            message.push_back('\0');
            message += event.slug;
            // Reuses `mac`, whose earlier value has already been copied into `again`. The key here
            // is the conversation key itself, not one of the message keys.
            HMAC(EVP_sha256(), data.conversation_key.data(), 32,
                 reinterpret_cast<const std::uint8_t*>(message.data()), message.size(), mac.data(), &length);
            opened += zuvo::text::hex_encode(mac) == event.address ? 1 : 0;
        }
        if (opened != event_count) {
            state.SkipWithError("the baseline refused events");
        }
    }
    secp256k1_context_destroy(context);
}

BENCHMARK(BM_MemoryDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCryptography)->Unit(benchmark::kMillisecond);

}  // namespace zuvo::bench::agent_memory_bench
