#pragma once

#include <cstddef>
#include <string_view>

namespace zuvo::text {

inline constexpr std::size_t longest_transfer_id = 64;

// The ids the interface chooses for uploads and other transfers: 1 to 64 bytes, each an ASCII
// letter, an ASCII digit or "-".
bool is_transfer_id(std::string_view text);

}  // namespace zuvo::text
