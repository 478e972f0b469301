// Any bytes as a manifest document, read and then validated; a manifest that passes validation
// must also pass it after being written and read back.
#include <cstdint>
#include <string>

#include "plugin-manager/lib/manifest_validation.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace pm = zuvo::plugin_manager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto artifact =
        pm::records::parse_plugin_artifact_bytes(R"({"manifest":)" + input + R"(,"code":"x"})");
    if (!artifact) {
        return 0;
    }
    if (!pm::validate_manifest(artifact->manifest)) {
        return 0;
    }
    const auto written = pm::records::encode_artifact_json(*artifact);
    const auto again = pm::records::parse_plugin_artifact(written);
    if (!again || !pm::validate_manifest(again->manifest)) {
        std::abort();
    }
    return 0;
}
