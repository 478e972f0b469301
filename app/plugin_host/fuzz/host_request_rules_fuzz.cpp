#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "app/plugin_host/fuzz/fuzz_pieces.hpp"
#include "app/plugin_host/host_request_rules.hpp"
#include "platform/net/http_request_check.hpp"

// The pieces are the URL, the method, the body (absent when the piece is "-") and then header
// names and values in turn. Whatever the page sends, a request that passes is one the wire can
// carry: an https URL, a known method, at most 32 lower-case token names with values free of
// control bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = zuvo::app::plugin_host::nul_separated(data, size);
    if (pieces.size() < 3) {
        return 0;
    }
    std::optional<std::string> body;
    if (pieces[2] != "-") {
        body = std::string(pieces[2]);
    }
    std::map<std::string, std::string> headers;
    for (std::size_t index = 3; index + 1 < pieces.size(); index += 2) {
        headers[std::string(pieces[index])] = std::string(pieces[index + 1]);
    }
    const auto validated = zuvo::app::plugin_host::host_request_validate(pieces[0], pieces[1], headers, body);
    if (!validated) {
        return 0;
    }
    if (pieces[0].size() > 2048 || validated->url.scheme() != "https" || validated->headers.size() > 32) {
        std::abort();
    }
    for (const auto& [name, value] : validated->headers) {
        const bool lower = std::ranges::none_of(name, [](char c) { return c >= 'A' && c <= 'Z'; });
        const bool clean = std::ranges::none_of(value, [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && byte != '\t') || byte == 0x7F;
        });
        if (!lower || !clean || !zuvo::platform::net::is_http_token(name) || name == "cookie" ||
            name == "host") {
            std::abort();
        }
    }
    return 0;
}
