#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/crypto/event_signing.hpp"

namespace {

// nlohmann's writer checks UTF-8 on its own, which makes it an independent judge of validity.
bool is_valid_utf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

// The canonical form must be JSON that a reader takes back to the same texts, and it must be
// refused exactly when a text is not UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\xfe');
    zuvo::crypto::EventTemplate event;
    event.kind = 1;
    event.content = std::string(input.substr(0, split));
    if (split != std::string_view::npos) {
        event.tags = {{"t", std::string(input.substr(split + 1))}};
    }
    const bool valid =
        is_valid_utf8(event.content) && (event.tags.empty() || is_valid_utf8(event.tags[0][1]));
    const auto canonical = zuvo::crypto::canonical_event_text("ab", event);
    if (canonical.has_value() != valid) {
        std::abort();
    }
    if (!canonical) {
        return 0;
    }
    try {
        const nlohmann::json value = nlohmann::json::parse(*canonical);
        if (value.at(5).get<std::string>() != event.content || value.at(4) != nlohmann::json(event.tags)) {
            std::abort();
        }
    } catch (const nlohmann::json::exception&) {
        std::abort();
    }
    return 0;
}
