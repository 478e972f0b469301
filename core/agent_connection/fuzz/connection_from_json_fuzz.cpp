// The connection record is outside input: any bytes either fail with one line that carries its
// position, or give a record that its writer writes as text that reads back as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/agent_connection/agent_connection.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = zuvo::agent_connection::connection_from_json(text);
    if (!record) {
        if (record.error().find(" at line ") == std::string::npos ||
            record.error().find('\n') != std::string::npos) {
            std::abort();
        }
        return 0;
    }
    const auto again =
        zuvo::agent_connection::connection_from_json(zuvo::agent_connection::connection_to_text(*record));
    if (!again || *again != *record) {
        std::abort();
    }
    return 0;
}
