// An answer's body comes from the endpoint: any bytes give a value or one line of failure, and
// never more than one line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent-command/mcp_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto result = zuvo::agent_command::mcp_answer_result(body);
    if (!result && result.error().empty()) {
        std::abort();
    }
    return 0;
}
