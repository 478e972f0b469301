#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/plugin_host/fuzz/fuzz_pieces.hpp"
#include "app/plugin_host/host_answer_headers.hpp"

// The pieces are answer header names and values in turn. What the page is shown is at most 64
// lower-case names, no cookie, and values of visible ASCII and TAB only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = zuvo::app::plugin_host::nul_separated(data, size);
    std::vector<zuvo::platform::net::HttpHeader> lines;
    for (std::size_t index = 0; index + 1 < pieces.size(); index += 2) {
        lines.push_back({std::string(pieces[index]), std::string(pieces[index + 1])});
    }
    const auto retained = zuvo::app::plugin_host::retain_answer_headers(lines);
    if (!retained) {
        return 0;
    }
    std::size_t bytes = 0;
    for (const auto& [name, value] : *retained) {
        bytes += name.size() + value.size();
        if (name == "set-cookie") {
            std::abort();
        }
        for (const char character : name) {
            if (character >= 'A' && character <= 'Z') {
                std::abort();
            }
        }
        for (const char character : value) {
            const auto byte = static_cast<unsigned char>(character);
            if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) {
                std::abort();
            }
        }
    }
    if (retained->size() > 64 || bytes > 16384) {
        std::abort();
    }
    return 0;
}
