// Any information document, parsed as the pairing connection parses it, and the address chosen
// from it: always wss, with a host and no account details or fragment, or one of its refusals.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/pairing/relay/pairing_relay_details.hpp"
#include "core/json/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zuvo::url::Url community = zuvo::url::Url::parse("https://relay.zuvo.test:8443/").value();
    const auto document = zuvo::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document) {
        return 0;
    }
    const auto chosen = zuvo::app::pairing::pairing_read_relay_details(community, *document);
    if (!chosen) {
        if (chosen.error() != zuvo::app::pairing::unsupported_pairing_address_text &&
            chosen.error() != zuvo::app::pairing::unsupported_zuvo_address_text) {
            std::abort();
        }
        return 0;
    }
    if (chosen->scheme() != "wss" || !chosen->host_record() || !chosen->username().empty() ||
        !chosen->password().empty() || chosen->fragment()) {
        std::abort();
    }
    return 0;
}
