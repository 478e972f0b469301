#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/describe.hpp"

namespace zuvo::app::records {

// The answer of `terminal_read`: the output taken, in standard base64, whether the shell has
// ended and everything it wrote has been taken, and then its exit code.
struct TerminalRead {
    std::string output;
    bool ended = false;
    std::optional<std::int32_t> exit_code;

    static constexpr auto json_description = json::record(
        "TerminalRead", json::field("output", &TerminalRead::output),
        json::field("ended", &TerminalRead::ended), json::field("exitCode", &TerminalRead::exit_code));
};

}  // namespace zuvo::app::records
