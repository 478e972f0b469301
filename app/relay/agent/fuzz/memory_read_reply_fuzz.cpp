// The reader of the relay's memory answer over any body. No body may crash it, and a page it
// accepts holds at most one query's worth of elements.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/relay/agent/memory_reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto page = zuvo::app::relay::agent::parse_memory_read_reply(body);
    if (page && page->size() > zuvo::app::relay::agent::memory_page_size) {
        std::abort();
    }
    return 0;
}
