// The catalog answer of a profile with the 28 built-in pages and 50 installed plugins (signed,
// with previous revisions, folder and repository sources, read-me and icon revisions):
// encode_plugin_catalog_ready against nlohmann::json's dump of the same value, built once
// beforehand. The ratio asked for is nlohmann's time over ours, at least 1.0.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "app/plugins/plugin_views.hpp"
#include "plugin-manager/lib/bundled_plugins.hpp"
#include "plugin-manager/lib/plugin_catalog.hpp"

namespace zuvo::bench::plugin_catalog_answer_bench {

namespace pm = zuvo::plugin_manager;
namespace records = pm::records;

std::string revision_of(int seed, char kind) {
    std::string text(64, kind);
    const std::string number = std::to_string(seed);
    text.replace(0, number.size(), number);
    return text;
}

const pm::PluginCatalog& full_catalog() {
    static const pm::PluginCatalog catalog = [] {
        pm::PluginCatalog built{"default", "/home/person/.config/com.zuvo.app.desktop/profiles/default", {}};
        for (records::Manifest& manifest : pm::bundled_manifests()) {
            pm::PluginCatalogEntry row;
            row.manifest = std::move(manifest);
            row.source = std::string(pm::bundled_revision);
            row.enabled = true;
            row.revision = std::string(pm::bundled_revision);
            built.plugins.push_back(std::move(row));
        }
        for (int index = 0; index < 50; ++index) {
            pm::PluginCatalogEntry row;
            row.manifest.id = "bench.plugin-" + std::to_string(index);
            row.manifest.name = "Bench plugin " + std::to_string(index);
            row.manifest.api_version = 1;
            row.manifest.description = "Shows the \"bench\" figures of a channel, caf\xc3\xa9 style.";
            row.manifest.discovery = records::Discovery{"productivity", {"tasks", "code"}};
            records::HostGrants host;
            host.network_origins = {"https://api.bench.test"};
            host.commands = {{"status", "git", {"status", "--short"}, std::nullopt, 65536}};
            row.manifest.host = host;
            row.source = std::string(pm::external_source);
            row.enabled = index % 2 == 0;
            row.revision = revision_of(index, 'a');
            row.previous = revision_of(index, 'b');
            row.has_signature = true;
            row.rollback_blocked_reason = std::string(pm::signed_to_unsigned_text);
            if (index % 2 == 0) {
                row.reloadable = true;
                row.update_source =
                    records::ReloadSource{"/home/person/plugins", "bench/" + std::to_string(index)};
            } else {
                row.update_source = records::GitSource{"https://git.bench.test/plugins.git", "main", "p"};
            }
            row.publisher = revision_of(index, 'c');
            row.readme_revision = revision_of(index, 'd');
            row.icon_png_revision = revision_of(index, 'e');
            built.plugins.push_back(std::move(row));
        }
        return built;
    }();
    return catalog;
}

void CatalogAnswerOurs(benchmark::State& state) {
    const pm::PluginCatalog& catalog = full_catalog();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = zuvo::app::plugins::encode_plugin_catalog_ready(catalog, false);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(CatalogAnswerOurs)->Unit(benchmark::kMicrosecond);

void CatalogAnswerNlohmannDump(benchmark::State& state) {
    const nlohmann::json value =
        nlohmann::json::parse(zuvo::app::plugins::encode_plugin_catalog_ready(full_catalog(), false).value());
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = value.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(CatalogAnswerNlohmannDump)->Unit(benchmark::kMicrosecond);

}  // namespace zuvo::bench::plugin_catalog_answer_bench
