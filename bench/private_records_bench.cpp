// `relay_decode_reminders` over a full batch of the largest reminders beside a bare loop that
// does the cryptographic work alone with libsecp256k1 and OpenSSL: SHA-256 of each canonical
// form (written once beforehand), the BIP-340 verification and the NIP-44 decryption under a
// conversation key formed once. The decode under the identity lock is measured on its own too,
// which is how long one batch holds the lock.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/identity/identity_key_steps.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/identity/private_record_opening.hpp"
#include "app/identity/relay_event_signing.hpp"
#include "app/relay/reminders/reminders_commands.hpp"
#include "bench/bare_record_opening.hpp"
#include "bench/paired_timing.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"
#include "testing/app/identity_fixture.hpp"

namespace zuvo::bench::private_records_bench {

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
    zuvo::bench::BareOpening bare;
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
        std::memcpy(bare.conversation_key.data(), key.data(), 32);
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

// One `relay_decode_reminders` of the whole batch: the batch limits, then the decode.
bool decode_batch(Batch& shared) {
    if (!zuvo::app::relay::reminders::check_reminder_batch(shared.events)) {
        return false;
    }
    const auto decoded =
        zuvo::app::relay::reminders::decode_reminders_answer(*shared.identity.host, shared.events);
    benchmark::DoNotOptimize(decoded);
    return decoded && decoded->size() == batch_size;
}

// The same batch opened by the libraries alone.
bool open_batch_bare(Batch& shared) {
    std::size_t opened = 0;
    for (std::size_t index = 0; index < batch_size; ++index) {
        opened += zuvo::bench::bare_open(shared.bare, shared.events[index], shared.canonical_forms[index]) ==
                          plaintext_bytes
                      ? 1
                      : 0;
    }
    return opened == batch_size;
}

void ZuvoDecodeReminders(benchmark::State& state) {
    Batch& shared = batch();
    for (auto _ : state) {
        if (!decode_batch(shared)) {
            state.SkipWithError("the batch did not decode");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch_size));
}

// Both in turns, so that they see the same machine: the `ratio` counter is bare over Zuvo.
void PairedDecodeReminders(benchmark::State& state) {
    Batch& shared = batch();
    zuvo::bench::run_paired(
        state, zuvo::bench::PairedClock::ThreadCpu, [&] { return decode_batch(shared); },
        [&] { return open_batch_bare(shared); });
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
        if (!open_batch_bare(shared)) {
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
BENCHMARK(PairedDecodeReminders)->Unit(benchmark::kMillisecond);

}  // namespace zuvo::bench::private_records_bench
