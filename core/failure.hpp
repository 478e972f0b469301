#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zuvo {

// A failure of a std::expected<T, std::string> carrying `text` as it stands.
inline std::unexpected<std::string> failure(std::string_view text) {
    return std::unexpected(std::string(text));
}

}  // namespace zuvo
