// Resolving an enabled, signed plugin's host grants reads, digests, verifies and parses its stored
// artifact on every request. Its baseline is the same work done bare on the same file: a plain
// read, SHA-256, one Schnorr verification and nlohmann::json's parse. The catalog of a profile
// with 50 signed plugins installed examines each file and verifies each signature.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/schnorr.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"
#include "plugin-manager/lib/plugin_catalog.hpp"
#include "plugin-manager/lib/registry_store.hpp"
#include "plugin-manager/lib/release_signatures.hpp"
#include "plugin-manager/records/plugin_documents.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_keys.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::bench::plugin_resolution_bench {

namespace pm = zuvo::plugin_manager;
namespace records = pm::records;

// Builds throwaway profiles of signed, enabled plugins and times resolving one, the bare steps on
// such a file, and listing fifty. artifact_of makes a text of an exact size, sign_release signs
// its digest, and SignedProfile stores both under a temporary home, where the manager finds them.
// Each benchmark builds its profile before its loop, so generating, signing and writing are not
// timed.
records::ReleaseEvent sign_release(std::string_view bytes) {
    zuvo::testing::FixedRandomSource random({9});
    const auto secret =
        zuvo::testing::secret_from_hex("0000000000000000000000000000000000000000000000000000000000000005");
    const auto event = zuvo::crypto::sign_event(
        secret.bytes(),
        {1'700'000'000, 1064, {{"t", "zuvo-plugin-release-v1"}, {"x", pm::plugin_sha256_hex(bytes)}}, ""},
        100'000, random);
    // Goes through the event's JSON to turn the signer's event into the record type that the
    // registry entry holds.
    return records::parse_release_event(zuvo::crypto::signed_event_json(event.value()).dump()).value();
}

// Pads the code until the encoded artifact takes exactly total_bytes. With an overhead of 150
// bytes and a target of 16,384, the loop stops after 271 lines of 60 bytes, and the resize cuts
// those 16,260 bytes to 16,234. total_bytes must not be below the overhead, since the subtraction
// is unsigned and would wrap.
std::string artifact_of(const std::string& id, std::size_t total_bytes) {
    records::Artifact artifact;
    artifact.manifest = {id, "Bench " + id, 1, std::nullopt, std::nullopt, records::HostGrants{}};
    const auto overhead = records::encode_artifact_json(artifact).size();
    // Nothing in it needs escaping, so the written size is the code's size plus the overhead.
    static constexpr std::string_view line = "export function render(root) { root.textContent = 'cafe'; } ";
    while (artifact.code.size() + overhead < total_bytes) {
        artifact.code.append(line);
    }
    artifact.code.resize(total_bytes - overhead);
    return records::encode_artifact_json(artifact);
}

// A profile with `count` signed plugins of `bytes` each, all enabled.
struct SignedProfile {
    // Declared before the manager because members are initialized in this order and the manager is
    // made from this path. It is also destroyed after the manager.
    zuvo::testing::TemporaryFolder home;
    pm::PluginManager manager;
    std::map<std::string, records::Installed> installed;

    SignedProfile(int count, std::size_t bytes)
        : manager(pm::new_plugin_manager(home.path(), "bench", false).value()) {
        records::Registry registry;
        for (int index = 0; index < count; ++index) {
            const auto id = "bench.plugin-" + std::to_string(index);
            const auto artifact = artifact_of(id, bytes);
            records::Installed entry;
            entry.manifest = records::parse_plugin_artifact(artifact).value().manifest;
            // The digest names the revision and is part of the artifact's path, and the signed
            // event carries it too. All three must come from the same bytes, so the text is
            // encoded once and reused.
            entry.current = pm::plugin_sha256_hex(artifact);
            entry.current_signature = sign_release(artifact);
            entry.enabled = true;
            (void)pm::plugin_write_file_atomically(
                pm::plugin_artifact_path(manager.profile_dir, id, entry.current), artifact);
            registry.installed[id] = entry;
        }
        (void)pm::write_plugin_registry(manager.profile_dir, registry);
        installed = registry.installed;
    }
};

// The benchmark's argument is in MiB: 8 gives 8,388,608 bytes.
std::size_t size_of(benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
}

void BM_ResolvePluginRevision(benchmark::State& state) {
    SignedProfile profile(1, size_of(state));
    // These names refer into the profile's own map, so the profile has to outlive them. begin() is
    // valid because the profile was made with one plugin.
    const auto& [id, entry] = *profile.installed.begin();
    for (auto _ : state) {
        auto grants = pm::resolve_plugin_revision(profile.manager, id, entry.current);
        if (!grants) {
            state.SkipWithError(grants.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(grants);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size_of(state)));
}

void BM_BareReadDigestVerifyParse(benchmark::State& state) {
    SignedProfile profile(1, size_of(state));
    const auto& [id, entry] = *profile.installed.begin();
    const auto path = pm::plugin_artifact_path(profile.manager.profile_dir, id, entry.current);
    const auto& event = *entry.current_signature;
    for (auto _ : state) {
        std::ifstream file(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto digest =
            zuvo::crypto::sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        // Checks the signature over the event's id, not over the artifact, so this step costs the
        // same for 1 MiB and 8 MiB while the read, digest and parse grow with the file.
        const bool verified =
            zuvo::crypto::schnorr_verify(event.pubkey.bytes, event.id.bytes, event.sig.bytes);
        auto value = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(digest);
        benchmark::DoNotOptimize(verified);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size_of(state)));
}

void BM_ListCatalogFiftySigned(benchmark::State& state) {
    SignedProfile profile(50, 16 * 1024);
    for (auto _ : state) {
        auto catalog = pm::list_plugin_catalog(profile.manager);
        // The expected 78 entries are the 50 installed here and 28 that the catalog lists besides
        // them. The number has to change with either part, or the benchmark reports an error.
        if (!catalog || catalog->plugins.size() != 78) {
            state.SkipWithError("catalog");
            break;
        }
        benchmark::DoNotOptimize(catalog);
    }
}

BENCHMARK(BM_ResolvePluginRevision)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareReadDigestVerifyParse)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCatalogFiftySigned)->Unit(benchmark::kMillisecond);

}  // namespace zuvo::bench::plugin_resolution_bench
