#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/describe.hpp"

// A folder dropped onto the window, read by the interface and handed over file by file. The
// reader only takes the shape; names, paths, encodings and sizes are the import's to judge.
// Unknown keys are skipped.
namespace zuvo::app::records {

// One file, relative to the dropped folder, with its content as text, as base64, both or
// neither.
struct ImportFile {
    std::string path;
    std::optional<std::string> text;
    std::optional<std::string> base64;

    friend bool operator==(const ImportFile&, const ImportFile&) = default;

    static constexpr auto json_description =
        json::record("ImportFile", json::field("path", &ImportFile::path),
                     json::field("text", &ImportFile::text), json::field("base64", &ImportFile::base64));
};

struct FolderUpload {
    std::string source;
    std::vector<ImportFile> files;

    friend bool operator==(const FolderUpload&, const FolderUpload&) = default;

    static constexpr auto json_description =
        json::record("FolderUpload", json::field("source", &FolderUpload::source),
                     json::field("files", &FolderUpload::files));
};

}  // namespace zuvo::app::records
