// The relay's general door and the kit decoder beside bare loops doing the same work with the
// libraries alone, in the same run:
// - screening a 1 MiB body posted to "/events" (a channel creation that the interface padded
//   with a member of its own: read with the duplicate-refusing reader, the signer asked for its
//   key, the id and signature verified and the creation's rules applied) against
//   nlohmann::json::parse and a bare verification of the parsed event;
// - `relay_kit_decode` of 16 kit events (teams of twenty agents, and templates near their size
//   limit) against the bare verification and NIP-44 decryption of each.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/identity/identity_operations.hpp"
#include "app/identity/private_record_opening.hpp"
#include "app/relay/kits/kit_commands.hpp"
#include "app/relay/kits/kit_records.hpp"
#include "app/relay/pass_through/events_screen.hpp"
#include "app/relay/pass_through/relay_http_command.hpp"
#include "bench/bare_record_opening.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"
#include "platform/runtime.hpp"
#include "testing/app/identity_fixture.hpp"

namespace zuvo::bench::relay_door_bench {

using nlohmann::json;

constexpr std::size_t body_bytes = 1'048'576;
constexpr std::size_t kit_batch = 16;
const std::string community = "https://relay.example.com";

struct Door {
    zuvo::testing::IdentityFixture identity;
    std::shared_ptr<zuvo::app::identity::IdentityHost> host;
    zuvo::platform::Runtime runtime{{.asynchronous = 1, .blocking = 1}};
    std::string body;
    struct KitBatch {
        std::vector<json> events;
    };
    // Small records, then large ones.
    std::array<KitBatch, 2> kits;
    zuvo::bench::BareOpening bare;

    Door() {
        identity.save_identity_text(zuvo::testing::IdentityFixture::nsec_of(93));
        identity.rebuild_host();
        host = std::make_shared<zuvo::app::identity::IdentityHost>(*identity.host);
        const zuvo::SecretBytes secret_key(std::string(32, static_cast<char>(93)));
        const auto key = zuvo::app::identity::own_conversation_key(secret_key).value();
        std::memcpy(bare.conversation_key.data(), key.data(), 32);

        json creation = sign({.created_at = 1'700'000'000,
                              .kind = 9007,
                              .tags = {{"h", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                                       {"name", "General"},
                                       {"visibility", "open"},
                                       {"channel_type", "stream"}},
                              .content = ""});
        creation["padding"] = "";
        creation["padding"] = std::string(body_bytes - zuvo::json::dump(creation).size(), 'p');
        body = zuvo::json::dump(creation);

        for (const bool large : {false, true}) {
            for (std::size_t index = 0; index < kit_batch; ++index) {
                kits[large].events.push_back(kit_event(large ? template_record(index) : team_record(index)));
            }
        }
    }

    // A team of twenty agents, as most kits are: about 1.5 KB of record.
    static json team_record(std::size_t index) {
        json agents = json::array();
        for (std::uint8_t agent = 0; agent < 20; ++agent) {
            agents.push_back(zuvo::text::hex_encode(std::vector<std::uint8_t>(32, agent)));
        }
        return {{"version", 1},
                {"deleted", false},
                {"community", community},
                {"value",
                 {{"type", "team"},
                  {"id", "team-" + std::to_string(index)},
                  {"name", "Operations"},
                  {"agents", agents}}}};
    }

    // A channel template near its limit, with a canvas of 12,000 bytes: about 13 KB of record.
    static json template_record(std::size_t index) {
        return {{"version", 1},
                {"deleted", false},
                {"community", community},
                {"value",
                 {{"type", "template"},
                  {"id", "standup-" + std::to_string(index)},
                  {"name", "Standup"},
                  {"description", std::string(900, 'd')},
                  {"teamIds", {"ops", "dev"}},
                  {"agents", {std::string(64, 'a'), std::string(64, 'b')}},
                  {"canvas", std::string(12'000, 'c')}}}};
    }

    json kit_event(const json& record) const {
        const auto sealed = zuvo::app::identity::identity_seal_kit(*host, zuvo::json::dump(record),
                                                                   zuvo::app::identity::KitSealing::Seal)
                                .value();
        const std::string d = zuvo::app::relay::kits::prepare_channel_kit(record, community).value();
        return sign({.created_at = 1'700'000'000,
                     .kind = 30078,
                     .tags = {{"d", d}, {"t", "zuvo-channel-kit-v1"}},
                     .content = sealed});
    }

    json sign(zuvo::crypto::EventTemplate event) const {
        return zuvo::crypto::signed_event_json(
            zuvo::app::identity::identity_sign_event(*host, std::move(event), 1 << 20).value());
    }
};

Door& door() {
    static Door shared;
    return shared;
}

void ZuvoScreenEventsBody(benchmark::State& state) {
    Door& shared = door();
    for (auto _ : state) {
        auto posted = zuvo::app::relay::pass_through::read_posted_event(shared.body);
        if (!posted) {
            state.SkipWithError("the body did not read");
            return;
        }
        const auto screened =
            shared.runtime.run_to_completion(zuvo::app::relay::pass_through::screen_posted_event(
                std::move(*posted), shared.host, shared.runtime.blocking_pool().get_executor(), community));
        if (!screened) {
            state.SkipWithError(screened.error().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body_bytes));
}

// nlohmann's own reader, then the canonical form, its hash and the signature, as bare as it gets.
void BareParseAndVerifyBody(benchmark::State& state) {
    Door& shared = door();
    for (auto _ : state) {
        const json event = json::parse(shared.body);
        const std::string canonical = json::array({0, event["pubkey"], event["created_at"], event["kind"],
                                                   event["tags"], event["content"]})
                                          .dump();
        if (!zuvo::bench::bare_verify(shared.bare, event, canonical)) {
            state.SkipWithError("the bare loop disagrees");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body_bytes));
}

void ZuvoDecodeKits(benchmark::State& state) {
    Door& shared = door();
    const Door::KitBatch& batch = shared.kits[state.range(0)];
    for (auto _ : state) {
        if (!zuvo::app::relay::kits::check_kit_batch(batch.events)) {
            state.SkipWithError("the batch is over its limits");
            return;
        }
        const auto decoded = zuvo::app::relay::kits::decode_kit_events(*shared.host, community, batch.events);
        if (!decoded || decoded->size() != kit_batch) {
            state.SkipWithError("the batch did not decode");
            return;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kit_batch));
}

// nlohmann writes each event's id commitment, then the libraries verify and decrypt it.
void BareVerifyAndDecryptKits(benchmark::State& state) {
    Door& shared = door();
    const Door::KitBatch& batch = shared.kits[state.range(0)];
    for (auto _ : state) {
        std::size_t opened = 0;
        for (const json& event : batch.events) {
            const std::string canonical = json::array({0, event["pubkey"], event["created_at"], event["kind"],
                                                       event["tags"], event["content"]})
                                              .dump();
            opened += zuvo::bench::bare_open(shared.bare, event, canonical) > 0 ? 1 : 0;
        }
        if (opened != kit_batch) {
            state.SkipWithError("the bare loop disagrees");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kit_batch));
}

BENCHMARK(ZuvoScreenEventsBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BareParseAndVerifyBody)->Unit(benchmark::kMillisecond);
// Argument 0: teams of about 1.5 KB; 1: templates of about 13 KB.
BENCHMARK(ZuvoDecodeKits)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BareVerifyAndDecryptKits)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace zuvo::bench::relay_door_bench
