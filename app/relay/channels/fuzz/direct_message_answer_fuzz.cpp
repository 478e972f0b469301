// The check of the relay's answer to a direct-message request over any body: the first byte
// picks the status. No body may crash it, and a channel id it hands back is a lowercase UUID.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/relay/channels/direct_message.hpp"
#include "core/text/uuid_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint16_t status = data[0] < 240 ? 200 : static_cast<std::uint16_t>(data[0]);
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string event_id(64, 'a');
    const auto channel = zuvo::app::relay::channels::read_direct_message_answer(status, body, event_id);
    if (channel && !zuvo::text::is_lowercase_uuid(*channel)) {
        std::abort();
    }
    if (channel && status != 200) {
        std::abort();
    }
    return 0;
}
