#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-manager/imports/import_preview.hpp"

namespace zuvo::plugin_manager {

inline constexpr std::string_view invalid_dropped_name_text = "Invalid dropped folder name";
inline constexpr std::string_view invalid_dropped_path_text = "Invalid or duplicate dropped plugin path";
inline constexpr std::string_view invalid_dropped_encoding_text = "Invalid dropped plugin file encoding";
inline constexpr std::string_view dropped_size_text =
    "Dropped plugin files exceed their file or 32 MiB total limit";
inline constexpr std::string_view dropped_source_prefix = "Dropped folder: ";
inline constexpr std::size_t dropped_total_limit = 33'554'432;

// One file of a folder dropped on the window, as the page read it: exactly one of `text` and
// `base64` (which only the icons may use).
struct ImportFile {
    std::string path;
    std::optional<std::string> text;
    std::optional<std::string> base64;
};

struct FolderUpload {
    std::string source;
    std::vector<ImportFile> files;
};

// Writes the dropped files into a fresh private temporary folder, scans it and removes it again,
// whatever happens. Every path is checked before anything is written for it.
std::expected<ImportPreview, std::string> import_dropped_folder(FolderUpload upload);

// The largest content a dropped file of this path may have, or nothing when the path may not be
// written: an empty, "." or ".." part, a ":" or "\", a control character, too many parts or bytes,
// or a file name that no plugin folder holds.
std::optional<std::size_t> dropped_file_limit(std::string_view path);

// Standard base64 with its padding, no other characters and no stray bits, in the decoder's words.
std::expected<std::string, std::string> decode_dropped_base64(std::string_view text);

}  // namespace zuvo::plugin_manager
