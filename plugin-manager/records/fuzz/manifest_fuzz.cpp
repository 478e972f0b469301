// Any UTF-8 text as a manifest document, and the same bytes as the manifest of an artifact read
// from bytes.
#include <cstdint>
#include <string>

#include "plugin-manager/records/fuzz/round_trip.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace records = zuvo::plugin_manager::records;

namespace {

std::string manifest_json(const records::Manifest& manifest) {
    std::string out;
    zuvo::json::Writer writer(out);
    records::write_manifest_json(writer, manifest);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto in_artifact =
        records::parse_plugin_artifact_bytes(R"({"manifest":)" + std::string(input) + R"(,"code":""})");
    if (!records::fuzz::is_text(input)) {
        return 0;
    }
    const auto manifest = records::parse_plugin_manifest(input);
    records::fuzz::check_round_trip(manifest, records::parse_plugin_manifest, manifest_json);
    // A whole manifest document is also a manifest value inside an artifact, read alike from bytes.
    if (manifest && !(in_artifact && *manifest == in_artifact->manifest)) {
        std::abort();
    }
    return 0;
}
