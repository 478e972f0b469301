// Any bytes as an artifact document, through the byte reader and, when they are UTF-8, the text
// reader.
#include <cstdint>

#include "plugin-manager/records/fuzz/round_trip.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace records = zuvo::plugin_manager::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto from_bytes = records::parse_plugin_artifact_bytes(input);
    records::fuzz::check_round_trip(from_bytes, records::parse_plugin_artifact_bytes,
                                    records::encode_artifact_json);
    if (records::fuzz::is_text(input)) {
        records::fuzz::check_agreement(records::parse_plugin_artifact(input), from_bytes);
    }
    return 0;
}
