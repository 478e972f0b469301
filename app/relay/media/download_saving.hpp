#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/url/url.hpp"

namespace zuvo::app::relay::media {

inline constexpr std::string_view too_many_files_text = "Too many files with this name";
inline constexpr std::string_view could_not_save_media_text = "Could not save media: ";

// Saves the bytes in `folder` under `name` or, when that is taken, the first free of its variants
// "name (1)" to "name (999)", and gives the path. Nothing is ever overwritten and nothing partial
// is left: the bytes are written and flushed under a hidden temporary name first, then moved to
// a candidate only while that name is free. A download from the internet is marked with the
// address it came from, as far as the file system keeps such marks. Blocks on the disk.
std::expected<std::filesystem::path, std::string> save_download_file(const std::filesystem::path& folder,
                                                                     std::string_view name,
                                                                     std::span<const std::byte> bytes,
                                                                     std::optional<std::string_view> origin);

// The name a relay attachment is saved under: the suggested one when it is a usable file name,
// else the last segment of the media URL's path (its digest and suffix).
std::string media_download_file_name(std::string_view suggested, const url::Url& media);

}  // namespace zuvo::app::relay::media
