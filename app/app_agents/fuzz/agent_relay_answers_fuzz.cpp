#include <cstdlib>
#include <string>
#include <string_view>

#include "app/app_agents/agent_relay_answers.hpp"
#include "core/text/utf8.hpp"

// Any answer body, with a status from its first two bytes and an event id after the first line,
// is judged without a crash: a refusal text is well-formed UTF-8 of at most 300 characters (or
// the status words), and only a 2xx is ever an acceptance.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t line = rest.find('\n');
    const std::string_view event_id =
        line == std::string_view::npos ? std::string_view() : rest.substr(0, line);
    const std::string_view body = line == std::string_view::npos ? rest : rest.substr(line + 1);

    const std::string text = zuvo::app::app_agents::relay_error_text(status, body);
    if (!zuvo::text::is_valid_utf8(text) ||
        (text != "status " + std::to_string(status) && zuvo::text::scalar_count(text) > 300)) {
        std::abort();
    }
    if (zuvo::app::app_agents::agent_event_accepted(status, body, event_id) &&
        (status < 200 || status > 299)) {
        std::abort();
    }
    return 0;
}
