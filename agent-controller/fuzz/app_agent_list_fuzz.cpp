// Any JSON text as an app-agent list: refused with the one text, or decoded into records whose
// written list reads back to the same records.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent-controller/records/app_agent_list.hpp"
#include "core/json/parse.hpp"

namespace records = zuvo::agent_controller::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto tree = zuvo::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!tree) {
        return 0;
    }
    const auto agents = records::decode_app_agent_list(*tree);
    if (!agents) {
        if (agents.error() != records::malformed_app_agents_text) {
            std::abort();
        }
        return 0;
    }
    const auto written = zuvo::json::parse(records::encode_app_agent_list(*agents));
    if (!written || records::decode_app_agent_list(*written) != agents) {
        std::abort();
    }
    return 0;
}
