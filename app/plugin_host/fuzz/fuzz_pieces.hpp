/*
 * Cuts a fuzzer's bytes at each NUL into views that point into the input and are valid only as
 * long as it is.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zuvo::app::plugin_host {

// The fuzzers' input as texts separated by NUL bytes.
inline std::vector<std::string_view> nul_separated(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> pieces;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (;;) {
        const std::size_t end = rest.find('\0');
        pieces.push_back(rest.substr(0, end));
        // Empty input yields one empty piece.
        if (end == std::string_view::npos) {
            return pieces;
        }
        rest.remove_prefix(end + 1);
    }
}

}  // namespace zuvo::app::plugin_host
