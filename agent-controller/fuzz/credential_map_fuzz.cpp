// Any bytes as a credential map: refused with the one text, or a map that the strict JSON reader
// reads alike, with the same keys and values, and refuses exactly when a key repeats.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent-controller/records/credential_map.hpp"
#include "core/json/parse.hpp"

namespace records = zuvo::agent_controller::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto map = records::decode_credential_map(text);
    const auto tree = zuvo::json::parse(text, {.duplicate_key_refusal = "repeated"});
    if (!map) {
        if (map.error() != records::malformed_credential_text) {
            std::abort();
        }
        // What the strict reader accepts as an object of strings is never refused.
        if (tree && tree->is_object()) {
            for (const auto& [key, value] : tree->items()) {
                if (!value.is_string()) {
                    return 0;
                }
            }
            std::abort();
        }
        return 0;
    }
    if (!tree || !tree->is_object() || tree->size() != map->size()) {
        std::abort();
    }
    for (const auto& [key, value] : *map) {
        const auto found = tree->find(key);
        if (found == tree->end() || !found->is_string() ||
            found->get_ref<const std::string&>() != value.view()) {
            std::abort();
        }
    }
    return 0;
}
