// The agent controller's hot paths beside the bare library steps they are made of; the pairs
// share names (Agent... and Bare...) so their times compare within one run.
#include <benchmark/benchmark.h>

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent-controller/records/app_agent_list.hpp"
#include "agent-controller/secret/agent_signing.hpp"
#include "agent-controller/secret/memory_event.hpp"
#include "bench/paired_timing.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip44.hpp"
#include "core/text/hex.hpp"

namespace zuvo::bench::agent_controller_bench {

namespace secret = zuvo::agent_controller::secret;
namespace records = zuvo::agent_controller::records;

// Cheap, changing bytes, so neither side pays for a real generator.
class CountingRandomSource final : public zuvo::crypto::RandomSource {
public:
    bool fill(std::span<std::uint8_t> bytes) override {
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(m_counter++ * 151 + 7);
        }
        return true;
    }

private:
    std::uint64_t m_counter = 0;
};

secret::AgentKey key_of(std::string_view hex) {
    const zuvo::SecretBytes bytes(zuvo::text::hex_decode(hex).value());
    return secret::parse_agent_secret(hex, zuvo::crypto::public_key_hex(bytes.bytes()).value()).value();
}

const secret::AgentKey& agent_key() {
    static const secret::AgentKey key =
        key_of("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef");
    return key;
}

const secret::AgentKey& owner_key() {
    static const secret::AgentKey key =
        key_of("c90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b14e5c9");
    return key;
}

const std::vector<zuvo::crypto::Tag> typical_tags = {{"h", "0d1b8a3e5c2f4a6b"}, {"p", std::string(64, 'a')}};
const std::string typical_content = std::string(200, 'x') + "\n\"quoted\"";

// --- Signing an agent event now -------------------------------------------------------------

void AgentSignEventNow(benchmark::State& state) {
    const secret::SystemWallClock clock;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            secret::sign_agent_event_now(agent_key(), 9, typical_content, typical_tags, clock));
    }
}

// A bare libsecp256k1 key pair and BIP-340 signature with zero auxiliary data, and OpenSSL's
// SHA-256 of the same canonical bytes, written once beforehand.
void BareSignEventNow(benchmark::State& state) {
    secp256k1_context* context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    const zuvo::crypto::EventTemplate event{1'700'000'000, 9, typical_tags, typical_content};
    const std::string canonical = zuvo::crypto::canonical_event_text(agent_key().pubkey, event).value();
    const std::array<std::uint8_t, 32> auxiliary{};
    for (auto _ : state) {
        secp256k1_keypair keypair;
        std::array<std::uint8_t, 32> id;
        std::array<std::uint8_t, 64> signature;
        SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), id.data());
        benchmark::DoNotOptimize(secp256k1_keypair_create(context, &keypair, agent_key().secret.data()));
        benchmark::DoNotOptimize(
            secp256k1_schnorrsig_sign32(context, signature.data(), id.data(), &keypair, auxiliary.data()));
        OPENSSL_cleanse(&keypair, sizeof keypair);
        benchmark::DoNotOptimize(signature);
    }
    secp256k1_context_destroy(context);
}

// --- A memory event of a 64 KiB value -------------------------------------------------------

// The largest value whose envelope {"slug":"mem/bench","value":"..."} still fits 65,535 bytes.
const std::string memory_value = std::string(65'535 - 31, 'm');

std::span<const std::uint8_t> bytes_of_text(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool make_memory_event(CountingRandomSource& random) {
    const auto event = secret::agent_memory_event(agent_key(), owner_key().pubkey, "mem/bench", memory_value,
                                                  1'700'000'000, random);
    benchmark::DoNotOptimize(event);
    return event.has_value();
}

// What the bare sides take ready-made: the envelope, the owner's key, the address tag's message and
// the canonical form of a sample event, whose digest the signed baseline takes.
struct BareMemoryInputs {
    BareMemoryInputs()
        : envelope(R"({"slug":"mem/bench","value":")" + memory_value + "\"}"),
          owner(zuvo::crypto::parse_public_key_hex(owner_key().pubkey).value()) {
        CountingRandomSource random;
        const auto sample = secret::agent_memory_event(agent_key(), owner_key().pubkey, "mem/bench",
                                                       memory_value, 1'700'000'000, random)
                                .value();
        canonical = zuvo::crypto::canonical_event_text(
                        agent_key().pubkey, {sample.created_at, sample.kind, sample.tags, sample.content})
                        .value();
    }
    ~BareMemoryInputs() { secp256k1_context_destroy(context); }
    BareMemoryInputs(const BareMemoryInputs&) = delete;
    BareMemoryInputs& operator=(const BareMemoryInputs&) = delete;

    secp256k1_context* context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    CountingRandomSource random;
    std::string envelope;
    zuvo::crypto::PublicKey owner;
    std::string tag_message = std::string("agent-memory/v1/d-tag\0mem/bench", 31);
    std::string canonical;
};

// The conversation key, an HMAC of `digested` under it and the NIP-44 encryption of the envelope.
bool bare_seal(BareMemoryInputs& inputs, const std::string& digested) {
    const auto conversation_key =
        zuvo::crypto::nip44_conversation_key(agent_key().secret.bytes(), inputs.owner).value();
    benchmark::DoNotOptimize(zuvo::crypto::hmac_sha256(conversation_key.bytes(), bytes_of_text(digested)));
    std::array<std::uint8_t, 32> nonce;
    (void)inputs.random.fill(nonce);
    const auto payload = zuvo::crypto::nip44_encrypt_with_conversation_key(
        std::span<const std::uint8_t, 32>(conversation_key.data(), 32), bytes_of_text(inputs.envelope),
        nonce);
    benchmark::DoNotOptimize(payload);
    return payload.has_value();
}

// The named baseline: the sealing with an HMAC of the whole envelope.
bool bare_memory_event(BareMemoryInputs& inputs) {
    return bare_seal(inputs, inputs.envelope);
}

// The steps the event is made of, each in its bare form: the conversation key, the HMAC of the
// address tag, the NIP-44 encryption of the envelope, SHA-256 of the event's canonical form and a
// libsecp256k1 key pair and BIP-340 signature.
bool bare_signed_memory_event(BareMemoryInputs& inputs) {
    if (!bare_seal(inputs, inputs.tag_message)) {
        return false;
    }
    secp256k1_keypair keypair;
    std::array<std::uint8_t, 32> id;
    std::array<std::uint8_t, 64> signature;
    SHA256(reinterpret_cast<const unsigned char*>(inputs.canonical.data()), inputs.canonical.size(),
           id.data());
    const bool signed_ok =
        secp256k1_keypair_create(inputs.context, &keypair, agent_key().secret.data()) == 1 &&
        secp256k1_schnorrsig_sign32(inputs.context, signature.data(), id.data(), &keypair,
                                    std::array<std::uint8_t, 32>{}.data()) == 1;
    OPENSSL_cleanse(&keypair, sizeof keypair);
    benchmark::DoNotOptimize(signature);
    return signed_ok;
}

void AgentMemoryEvent(benchmark::State& state) {
    CountingRandomSource random;
    for (auto _ : state) {
        make_memory_event(random);
    }
}

void BareMemoryEvent(benchmark::State& state) {
    BareMemoryInputs inputs;
    for (auto _ : state) {
        bare_memory_event(inputs);
    }
}

void BareSignedMemoryEvent(benchmark::State& state) {
    BareMemoryInputs inputs;
    for (auto _ : state) {
        bare_signed_memory_event(inputs);
    }
}

// The event against each baseline in turns, for ratios that hold on a busy machine.
void PairedMemoryEvent(benchmark::State& state) {
    CountingRandomSource random;
    BareMemoryInputs inputs;
    zuvo::bench::run_paired(
        state, zuvo::bench::PairedClock::ThreadCpu, [&] { return make_memory_event(random); },
        [&] { return bare_memory_event(inputs); });
}

void PairedSignedMemoryEvent(benchmark::State& state) {
    CountingRandomSource random;
    BareMemoryInputs inputs;
    zuvo::bench::run_paired(
        state, zuvo::bench::PairedClock::ThreadCpu, [&] { return make_memory_event(random); },
        [&] { return bare_signed_memory_event(inputs); });
}

// --- Writing the app-agent list -------------------------------------------------------------

std::vector<records::AppAgent> many_agents() {
    std::vector<records::AppAgent> agents;
    for (int index = 0; index < 2000; ++index) {
        records::AppAgent agent;
        agent.pubkey = std::string(64, 'a');
        agent.relay = "wss://relay" + std::to_string(index % 10) + ".example.com";
        agent.owner = std::string(64, 'b');
        agent.auth = R"(["auth",")" + std::string(64, 'b') + R"(","",")" + std::string(128, 'c') + "\"]";
        agent.type = "assistant";
        agent.name = "Agent \"" + std::to_string(index) + "\"";
        agent.about = "Helps with the channel\nand answers questions";
        if (index % 3 == 0) {
            agent.profile = records::Published{agent.name, std::nullopt, agent.about, 1'700'000'000};
        }
        agent.deleting = index % 7 == 0;
        agents.push_back(std::move(agent));
    }
    return agents;
}

void AgentEncodeAppAgentList(benchmark::State& state) {
    const auto agents = many_agents();
    for (auto _ : state) {
        benchmark::DoNotOptimize(records::encode_app_agent_list(agents));
    }
}

// nlohmann's own two-space dump of the same records, built as a JSON tree beforehand.
void BareEncodeAppAgentList(benchmark::State& state) {
    nlohmann::json tree = nlohmann::json::array();
    for (const records::AppAgent& agent : many_agents()) {
        nlohmann::json object{{"pubkey", agent.pubkey}, {"relay", agent.relay}, {"owner", agent.owner},
                              {"auth", agent.auth},     {"type", agent.type},   {"name", agent.name},
                              {"about", *agent.about}};
        if (agent.profile) {
            object["profile"] = {{"name", agent.profile->name},
                                 {"about", *agent.profile->about},
                                 {"createdAt", agent.profile->created_at}};
        }
        if (agent.deleting) {
            object["deleting"] = true;
        }
        tree.push_back(std::move(object));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.dump(2));
    }
}

BENCHMARK(AgentSignEventNow);
BENCHMARK(BareSignEventNow);
BENCHMARK(AgentMemoryEvent);
BENCHMARK(BareMemoryEvent);
BENCHMARK(BareSignedMemoryEvent);
BENCHMARK(PairedMemoryEvent);
BENCHMARK(PairedSignedMemoryEvent);
BENCHMARK(AgentEncodeAppAgentList);
BENCHMARK(BareEncodeAppAgentList);

}  // namespace zuvo::bench::agent_controller_bench
