// Any text as an API address: what passes is https on one of the two API hosts, without port or
// user, and its normalised form passes again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/google/google_api_checks.hpp"
#include "app/google/google_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace google = zuvo::app::google;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto checked = google::google_api_url_check(text);
    if (!checked) {
        if (checked.error() != google::not_an_api_address_text) {
            std::abort();
        }
        return 0;
    }
    const std::string host = checked->hostname();
    if (checked->scheme() != "https" || checked->port_number() || !checked->username().empty() ||
        (host != google::gmail_api_host && host != google::general_api_host)) {
        std::abort();
    }
    const auto again = google::google_api_url_check(checked->href());
    if (!again || again->href() != checked->href()) {
        std::abort();
    }
    return 0;
}
