// The signing road of `relay_sign` and the check of outgoing events, each beside a bare
// libsecp256k1 loop doing the same cryptographic work in the same run; the pairs share names
// (Zuvo... and Bare...) so their times compare.
//
// ZuvoRelaySign is the command's own work for a small event: the rule of its kind, the signing
// step under the identity lock (key loaded once, as after sign-in) and the signed event's JSON;
// BareRelaySign derives the key's x-only form, hashes the canonical form and signs the id.
// ZuvoVerifyOutgoingSignature reads the JSON event, rebuilds and hashes its canonical form and
// verifies; BareEventVerify hashes a canonical form built outside the loop and verifies.
// On a shared machine compare CPU times of a run with --benchmark_repetitions=12
// --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <openssl/sha.h>

#include <array>
#include <string>

#include "app/identity/identity_operations.hpp"
#include "app/relay/channels/relay_sign_rules.hpp"
#include "app/relay/client/outgoing_signature.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/text/hex.hpp"
#include "testing/app/identity_fixture.hpp"

namespace zuvo::bench::event_signing_bench {

constexpr std::uint8_t key_byte = 0x31;

zuvo::crypto::EventTemplate small_event() {
    return {.created_at = 1'700'000'000,
            .kind = 20002,
            .tags = {{"h", "room_1"}, {"e", std::string(64, 'e'), "", "reply"}},
            .content = ""};
}

struct SignedInFixture {
    SignedInFixture() {
        identity.save_identity_text(zuvo::testing::IdentityFixture::nsec_of(key_byte));
        identity.rebuild_host();
        (void)zuvo::app::identity::identity_public_key(*identity.host);
    }
    zuvo::testing::IdentityFixture identity;
    secp256k1_context* context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::array<std::uint8_t, 32> secret_key = [] {
        std::array<std::uint8_t, 32> key;
        key.fill(key_byte);
        return key;
    }();
};

SignedInFixture& fixture() {
    static SignedInFixture shared;
    return shared;
}

void ZuvoRelaySign(benchmark::State& state) {
    SignedInFixture& shared = fixture();
    for (auto _ : state) {
        zuvo::crypto::EventTemplate event = small_event();
        if (!zuvo::app::relay::channels::build_relay_sign_event("https://zuvo.example", event)) {
            state.SkipWithError("the rule refused the event");
            break;
        }
        const std::size_t limit = zuvo::app::relay::channels::relay_sign_size_limit(event.kind);
        auto signed_event =
            zuvo::app::identity::identity_sign_event(*shared.identity.host, std::move(event), limit);
        benchmark::DoNotOptimize(zuvo::crypto::signed_event_json(signed_event.value()));
    }
}

void BareRelaySign(benchmark::State& state) {
    SignedInFixture& shared = fixture();
    std::array<std::uint8_t, 32> auxiliary{};
    for (auto _ : state) {
        secp256k1_keypair keypair;
        secp256k1_xonly_pubkey xonly;
        std::array<std::uint8_t, 32> serialized;
        std::array<std::uint8_t, 32> id;
        std::array<std::uint8_t, 64> signature;
        benchmark::DoNotOptimize(
            secp256k1_keypair_create(shared.context, &keypair, shared.secret_key.data()));
        benchmark::DoNotOptimize(secp256k1_keypair_xonly_pub(shared.context, &xonly, nullptr, &keypair));
        benchmark::DoNotOptimize(secp256k1_xonly_pubkey_serialize(shared.context, serialized.data(), &xonly));
        const std::string canonical =
            zuvo::crypto::canonical_event_text(zuvo::text::hex_encode(serialized), small_event()).value();
        SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), id.data());
        ++auxiliary[0];
        benchmark::DoNotOptimize(secp256k1_schnorrsig_sign32(shared.context, signature.data(), id.data(),
                                                             &keypair, auxiliary.data()));
    }
}

nlohmann::json signed_sample() {
    SignedInFixture& shared = fixture();
    return zuvo::crypto::signed_event_json(
        zuvo::app::identity::identity_sign_event(*shared.identity.host, small_event(), 65'536).value());
}

void ZuvoVerifyOutgoingSignature(benchmark::State& state) {
    const nlohmann::json event = signed_sample();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zuvo::app::relay::verify_outgoing_signature(event));
    }
}

void BareEventVerify(benchmark::State& state) {
    SignedInFixture& shared = fixture();
    const nlohmann::json event = signed_sample();
    const std::string canonical =
        zuvo::crypto::canonical_event_text(event["pubkey"].get<std::string>(), small_event()).value();
    const auto key = zuvo::text::hex_decode(event["pubkey"].get<std::string>()).value();
    const auto signature = zuvo::text::hex_decode(event["sig"].get<std::string>()).value();
    for (auto _ : state) {
        std::array<std::uint8_t, 32> id;
        SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), id.data());
        secp256k1_xonly_pubkey parsed;
        benchmark::DoNotOptimize(secp256k1_xonly_pubkey_parse(shared.context, &parsed, key.data()));
        benchmark::DoNotOptimize(
            secp256k1_schnorrsig_verify(shared.context, signature.data(), id.data(), id.size(), &parsed));
    }
}

BENCHMARK(ZuvoRelaySign);
BENCHMARK(BareRelaySign);
BENCHMARK(ZuvoVerifyOutgoingSignature);
BENCHMARK(BareEventVerify);

}  // namespace zuvo::bench::event_signing_bench
