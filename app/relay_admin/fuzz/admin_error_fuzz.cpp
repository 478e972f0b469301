#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/relay_admin/admin_error.hpp"

// The first two bytes choose the status and the challenge, the rest is the body: any answer is
// judged without a crash, and a shown error always carries a code of lowercase letters and "_".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    using zuvo::app::relay_admin::NostrChallenge;
    const std::uint16_t status = static_cast<std::uint16_t>(400 + data[0] % 200);
    const NostrChallenge challenge = (data[1] & 1) != 0 ? NostrChallenge::Present : NostrChallenge::Absent;
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto shown = zuvo::app::relay_admin::parse_admin_error(status, challenge, body);
    if (!shown) {
        return 0;
    }
    if (shown->code.empty() ||
        shown->code.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) {
        std::abort();
    }
    if ((status == 401 && shown->code != "unauthorized") || (status == 403 && shown->code != "forbidden")) {
        std::abort();
    }
    return 0;
}
