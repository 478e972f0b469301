// Any bytes: the strict reader either refuses them or gives a value that the writer writes
// back into text that reads as the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = zuvo::json::parse(text);
    const auto strict = zuvo::json::parse(text, {.duplicate_key_refusal = "duplicate"});
    if (strict && !value) {
        std::abort();
    }
    if (!value) {
        return 0;
    }
    const std::string written = zuvo::json::dump(*value);
    const auto again = zuvo::json::parse(written);
    if (!again || *again != *value || zuvo::json::dump(*again) != written) {
        std::abort();
    }
    return 0;
}
