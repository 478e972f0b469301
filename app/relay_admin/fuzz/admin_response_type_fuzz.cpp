#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/relay_admin/admin_response_type.hpp"
#include "app/relay_admin/attachment_names.hpp"

// The first byte chooses the status, the rest is a content type: the judgement never crashes, a
// redirect is always a sign-in page, and a normalised type holds no ASCII capital and no ";".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const auto status = static_cast<std::uint16_t>(200 + data[0] % 250);
    const std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<zuvo::platform::net::HttpHeader> headers{{"Content-Type", value}};
    const bool sign_in_page = zuvo::app::relay_admin::check_admin_response_type(status, headers);
    if (status >= 300 && status <= 399 && !sign_in_page) {
        std::abort();
    }
    const std::string type = zuvo::app::relay_admin::normalize_mime_type(value);
    if (type.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ;") != std::string::npos) {
        std::abort();
    }
    return 0;
}
