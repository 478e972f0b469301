// Any bytes read as a terminal context, from text and from a parsed value: what reads from text
// reads the same from the value, and its written form reads back to it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/records/terminal_context.hpp"
#include "core/json/json.hpp"

namespace {

namespace json = zuvo::json;
using zuvo::app::records::TerminalContext;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto from_text = json::read_text<TerminalContext>(text);
    const auto value = json::parse(text);
    const auto from_value = value ? json::read_value<TerminalContext>(*value) : from_text;
    if (!from_text) {
        return 0;
    }
    if (!value || !from_value || *from_value != *from_text) {
        std::abort();
    }
    const std::string written = json::write(*from_text);
    if (json::read_text<TerminalContext>(written) != *from_text) {
        std::abort();
    }
    return 0;
}
