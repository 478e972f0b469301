// The pairing picture and the sealed messages beside the bare library work they wrap, in turns
// (`ratio` is bare over Zuvo):
//   build/bench/zuvo_bench --benchmark_filter='PairingQr|PairingSeal'
#include <benchmark/benchmark.h>

#include <qrencode.h>

#include <string>

#include "app/pairing/pairing_logo.hpp"
#include "app/pairing/pairing_qr.hpp"
#include "bench/paired_timing.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/nip44.hpp"
#include "core/text/base64.hpp"
#include "pairing/crypto/pairing_sealing.hpp"
#include "pairing/session/pairing_session.hpp"
#include "platform/clock.hpp"
#include "testing/test_random_source.hpp"

namespace {

namespace protocol = zuvo::pairing;

// Long enough that only the largest symbol holds it at level M.
std::string version_forty_link() {
    // At level M in byte mode, version 39 holds 2213 bytes and version 40 holds 2331, so 2300
    // falls in the range that needs version 40. The fixed start is 148 characters; the loop
    // appends relay parameters until the length reaches 2300 or passes it, and resize cuts the
    // excess.
    std::string link = "nostrpair://" + std::string(64, 'a') + "?secret=" + std::string(64, 'b');
    while (link.size() < 2300) {
        link += "&relay=wss%3A%2F%2Frelay%2Ezuvo%2Etest%2F" + std::to_string(link.size());
    }
    link.resize(2300);
    return link;
}

void PairedPairingQrVersion40(benchmark::State& state) {
    const std::string link = version_forty_link();
    zuvo::bench::run_paired(
        state, zuvo::bench::PairedClock::ThreadCpu,
        [&] {
            const auto svg = zuvo::app::pairing::pairing_qr_svg(link);
            benchmark::DoNotOptimize(svg);
            return svg.has_value();
        },
        [&] {
            // Version 0 lets the library pick the smallest symbol that fits. A symbol is 17 + 4 *
            // version modules wide, so 177 proves that version 40 was chosen; the width is read
            // before the code is freed.
            QRcode* code = QRcode_encodeString(link.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
            const bool largest = code != nullptr && code->width == 177;
            QRcode_free(code);
            const std::string logo = zuvo::text::base64_encode(zuvo::app::pairing::pairing_logo_png());
            benchmark::DoNotOptimize(logo);
            return largest;
        });
}
BENCHMARK(PairedPairingQrVersion40)->Unit(benchmark::kMillisecond);

// Two sessions that know each other, as desktop and phone would after the offer.
struct SessionPair {
    // The clock and the random source are declared before the sessions, so they exist when the
    // constructor passes their addresses on and are destroyed after the sessions. The fixed seed
    // and fixed time make the keys the same on every run.
    zuvo::platform::SteadyClock clock;
    zuvo::testing::SeededRandomSource random{5};
    protocol::PairingSession sender;
    protocol::PairingSession receiver;

    SessionPair() {
        const protocol::PairingSources sources{&clock, [] { return std::uint64_t{1'700'000'000}; }, &random,
                                               &random};
        sender = protocol::pairing_session_new("wss://relay.zuvo.test", sources).value().session;
        receiver = protocol::pairing_session_new("wss://relay.zuvo.test", sources).value().session;
        // Each side gets the other's ephemeral public key. Without this the bare side below would
        // dereference an empty `peer`.
        sender.peer = receiver.ephemeral_public_key;
        receiver.peer = sender.ephemeral_public_key;
    }
};

void PairedPairingSealAndOpen(benchmark::State& state) {
    SessionPair pair;
    const std::string account(1024, 'x');
    const protocol::PairingMessage message =
        protocol::Payload{protocol::PayloadType::Custom, zuvo::SecretBytes(account)};
    // The encoded message is what the bare side encrypts, so both sides seal the same plaintext.
    const std::string text = protocol::encode_pairing_message(message);
    // A source of its own, so the bare side's draws do not advance the one the sessions share.
    zuvo::testing::SeededRandomSource bare_random(6);
    zuvo::bench::run_paired(
        state, zuvo::bench::PairedClock::ThreadCpu,
        [&] {
            // Seals as the sender, then verifies and opens as the receiver. The && chain stops at
            // the first failure, which run_paired reports.
            const auto sealed = protocol::pairing_seal_message(pair.sender, message);
            return sealed && protocol::pairing_verify_peer_event(pair.receiver, *sealed) &&
                   protocol::pairing_open_message(pair.receiver, *sealed).has_value();
        },
        [&] {
            auto content = zuvo::crypto::nip44_encrypt(pair.sender.ephemeral_secret_key.bytes(),
                                                       *pair.sender.peer, text, bare_random);
            if (!content) {
                return false;
            }
            const auto signed_event = zuvo::crypto::sign_event(
                pair.sender.ephemeral_secret_key.bytes(),
                {1'700'000'000, 24134, {{"p", pair.receiver.ephemeral_public_key_hex}}, std::move(*content)},
                1 << 20, bare_random);
            if (!signed_event || !zuvo::crypto::verify_signed_event(*signed_event)) {
                return false;
            }
            // The receiver's secret key with the sender's public key yields the same shared key as
            // the sender's secret with the receiver's public one, so the keys here mirror those of
            // the encryption.
            const auto opened =
                zuvo::crypto::nip44_decrypt(pair.receiver.ephemeral_secret_key.bytes(),
                                            pair.sender.ephemeral_public_key, signed_event->content);
            return opened && opened->size() == text.size();
        });
}
BENCHMARK(PairedPairingSealAndOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
