#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace zuvo::platform {

// Records where a downloaded file came from in its `user.xdg.origin.url` extended attribute, as
// file managers and browsers read it. Best effort: file systems without user attributes refuse,
// and callers go on without the mark. A link at the path is not followed.
std::expected<void, std::error_code> mark_download_origin(const std::filesystem::path& file,
                                                          std::string_view url);

}  // namespace zuvo::platform
