// Any bytes read as a huddle action and as a browser action, from text and from a parsed value:
// both roads agree, and what reads is written back as a name that reads to the same action.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/records/browser_records.hpp"
#include "app/records/huddle_action.hpp"
#include "core/json/json.hpp"

namespace {

namespace json = zuvo::json;

template <class T>
void check_action(std::string_view text) {
    const auto from_text = json::read_text<T>(text);
    if (const auto value = json::parse(text)) {
        const auto from_value = json::read_value<T>(*value);
        // Text refuses a repeated key that a parsed value has already folded away; nothing else
        // tells the roads apart.
        if (from_text && (!from_value || *from_value != *from_text)) {
            std::abort();
        }
    }
    if (!from_text) {
        return;
    }
    const std::string written = json::write(*from_text);
    if (written.size() < 3 || written.front() != '"' || json::read_text<T>(written) != *from_text) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_action<zuvo::app::records::Action>(text);
    check_action<zuvo::app::records::BrowserAction>(text);
    return 0;
}
