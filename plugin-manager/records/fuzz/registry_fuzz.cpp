// Any UTF-8 text as a registry document: what reads is serialised to registry.json's layout and
// reads back equal.
#include <cstdint>

#include "plugin-manager/records/fuzz/round_trip.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace records = zuvo::plugin_manager::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!records::fuzz::is_text(input)) {
        return 0;
    }
    records::fuzz::check_round_trip(records::parse_plugin_registry(input), records::parse_plugin_registry,
                                    [](const records::Registry& registry) {
                                        return records::serialize_plugin_registry(registry).value_or("");
                                    });
    return 0;
}
