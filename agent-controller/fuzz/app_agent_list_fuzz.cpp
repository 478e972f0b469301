// Any JSON text as an app-agent list: refused with the one text, or decoded into records whose
// written list reads back to the same records. Read straight from the text or through the parsed
// tree, the answer is the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent-controller/records/app_agent_list.hpp"
#include "core/json/parse.hpp"

namespace records = zuvo::agent_controller::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto from_text = records::decode_app_agent_list_text(text);
    const auto tree = zuvo::json::parse(text);
    if (!tree) {
        if (from_text || from_text.error() != records::malformed_app_agents_text) {
            std::abort();
        }
        return 0;
    }
    const auto agents = records::decode_app_agent_list(*tree);
    if (agents != from_text) {
        std::abort();
    }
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
