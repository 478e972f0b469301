/*
 * Turns the files of a dropped folder into an import preview by rebuilding the folder on disk and
 * handing it to the ordinary folder scan. For each file the path is checked first and yields a
 * size limit, then the content is taken as text or decoded from base64, measured, and written
 * through open folder descriptors. The first file that fails ends the whole import. The scan runs
 * after the last file is written, and its preview is then relabelled with the dropped folder's
 * name.
 */
#include "plugin-manager/imports/dropped_folder.hpp"

#include <set>

#include "core/expected_macros.hpp"
#include "core/text/base64.hpp"
#include "core/text/utf8.hpp"
#include "platform/no_follow.hpp"
#include "platform/private_files.hpp"
#include "plugin-manager/imports/folder_scan.hpp"
#include "plugin-manager/imports/plugin_folder_files.hpp"
#include "plugin-manager/imports/plugin_folder_release.hpp"
#include "plugin-manager/imports/scratch_folder.hpp"
#include "plugin-manager/lib/manifest_validation.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/lib/registry_store.hpp"

namespace zuvo::plugin_manager {
namespace {

constexpr std::size_t dropped_name_limit = 255;
constexpr std::size_t dropped_path_limit = 4'096;
// Counts the file name too: 33 parts are 32 nested folders, the deepest level that
// folder_nesting_limit lets the scan enter.
constexpr std::size_t dropped_part_limit = 33;
constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool has_control_character(std::string_view text) {
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        const auto point = text::next_code_point(at, end);
        // Tests code points, not bytes. "À" is stored as C3 80, and its second byte alone would
        // look like a control character in the range 80 to 9F.
        if (point.value < 0x20 || (point.value >= 0x7F && point.value <= 0x9F)) {
            return true;
        }
        at += point.length;
    }
    return false;
}

bool is_icon(std::string_view name) {
    return name == icon_png_file_name || name == icon_jpg_file_name;
}

std::string_view file_name_of(std::string_view path) {
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

// Accepts text alone, or base64 alone for an icon; both, neither, or base64 for another file is
// refused. The text is moved out of the file, so it must not be read from there again.
std::expected<std::string, std::string> dropped_content(ImportFile& file, std::size_t limit) {
    if (file.text && !file.base64) {
        return std::move(*file.text);
    }
    if (file.base64 && !file.text && is_icon(file_name_of(file.path))) {
        // Bounds the encoded length before decoding. A limit of 10 bytes allows 4 * (12 / 3) = 16
        // symbols, which can still decode to 12 bytes, so the caller measures the decoded content
        // as well.
        if (file.base64->size() > 4 * ((limit + 2) / 3)) {
            return std::unexpected(std::string(invalid_dropped_encoding_text));
        }
        return decode_dropped_base64(*file.base64);
    }
    return std::unexpected(std::string(invalid_dropped_encoding_text));
}

// Walks the folder parts through open folders, so a deep path is written however long the
// temporary folder's own path makes it.
std::expected<void, std::string> write_dropped_file(const platform::FileDescriptor& root,
                                                    std::string_view path, std::string_view content) {
    const auto slash = path.rfind('/');
    platform::FileDescriptor parent;
    const platform::FileDescriptor* current = &root;
    std::size_t start = 0;
    // Visits the folder parts up to the last slash. For "a/b/README.md" that slash is at 3: start
    // goes 0, 2, 4, opening "a" and then "b". A path without a slash skips the loop and is written
    // straight into the root.
    while (slash != std::string_view::npos && start <= slash) {
        const auto end = path.find('/', start);
        auto next = platform::open_or_create_private_folder_at(*current,
                                                               std::string(path.substr(start, end - start)));
        if (!next) {
            return std::unexpected(io_error_text(next.error()));
        }
        // The next folder is opened before this assignment, because current may point to parent,
        // and replacing parent earlier would lose the folder needed for the opening.
        parent = std::move(*next);
        current = &parent;
        start = end + 1;
    }
    auto file = platform::create_private_file_at(*current, std::string(file_name_of(path)));
    if (!file) {
        return std::unexpected(io_error_text(file.error()));
    }
    if (auto written = platform::write_all(*file, std::as_bytes(std::span(content))); !written) {
        return std::unexpected(io_error_text(written.error()));
    }
    return {};
}

}  // namespace

std::optional<std::size_t> dropped_file_limit(std::string_view path) {
    if (path.size() > dropped_path_limit) {
        return std::nullopt;
    }
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const auto part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // An empty path, a leading or trailing slash and a double slash each produce an empty
        // part, so they are refused here along with the parts that could climb out of the folder.
        if (++parts > dropped_part_limit || part.empty() || part == "." || part == ".." ||
            part.find_first_of(":\\") != std::string_view::npos || has_control_character(part)) {
            return std::nullopt;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    const auto name = file_name_of(path);
    if (name == manifest_file_name || name == module_file_name || name == artifact_file_name ||
        name == signature_file_name) {
        return plugin_file_size_limit;
    }
    if (name == readme_file_name) {
        return readme_size_limit;
    }
    if (is_icon(name)) {
        return plugin_icon_file_limit;
    }
    return std::nullopt;
}

std::expected<std::string, std::string> decode_dropped_base64(std::string_view text) {
    std::size_t padding = 0;
    // Counts at most two padding signs. In "AB===" the third one from the end falls among the
    // symbols and is reported as symbol 61 at offset 2.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const auto symbols = text.size() - padding;
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        if (offset < symbols && base64_alphabet.find(static_cast<char>(byte)) == std::string_view::npos) {
            return std::unexpected("Invalid symbol " + std::to_string(byte) + ", offset " +
                                   std::to_string(offset) + ".");
        }
    }
    // A single leftover symbol carries 6 bits, too few for a byte, so no padding could complete
    // it.
    if (symbols % 4 == 1) {
        return std::unexpected("Invalid input length: " + std::to_string(text.size()));
    }
    // Padding is required, not optional: "QQ==" passes, while "QQ" and "QQ=" are refused.
    if (text.size() % 4 != 0 || (padding > 0 && symbols % 4 + padding != 4)) {
        return std::unexpected(std::string("Invalid padding"));
    }
    auto bytes = text::base64_decode(text);
    if (!bytes) {
        // Only bits left over in the last symbol remain to be refused.
        const auto last = symbols - 1;
        // In "QR==" the R stands for 17, binary 010001, but only its top two bits belong to the
        // decoded byte. The rest are not zero, so symbol 82 at offset 1 is reported.
        return std::unexpected("Invalid last symbol " +
                               std::to_string(static_cast<unsigned char>(text[last])) + ", offset " +
                               std::to_string(last) + ".");
    }
    return std::string(bytes->begin(), bytes->end());
}

std::expected<ImportPreview, std::string> import_dropped_folder(FolderUpload upload) {
    if (upload.source.empty() || upload.source.size() > dropped_name_limit ||
        has_control_character(upload.source)) {
        return std::unexpected(std::string(invalid_dropped_name_text));
    }
    if (upload.files.size() > folder_entry_limit) {
        return std::unexpected(std::string(folder_entries_text));
    }
    ZUVO_ASSIGN_OR_RETURN(const auto folder, ScratchFolder::create("zuvo-drop-"));
    auto root = platform::open_no_follow(folder.path(), platform::OpenPurpose::ReadFolder);
    if (!root) {
        return std::unexpected(io_error_text(root.error()));
    }
    std::set<std::string> seen;
    std::size_t total = 0;
    for (auto& file : upload.files) {
        const auto limit = dropped_file_limit(file.path);
        // The limit is tested first, so a refused path never enters the set. Duplicates are found
        // by exact text.
        if (!limit || !seen.insert(file.path).second) {
            return std::unexpected(std::string(invalid_dropped_path_text));
        }
        ZUVO_ASSIGN_OR_RETURN(auto content, dropped_content(file, *limit));
        // Checked before writing, so accepted content stays within the total. After 33,000,000
        // bytes, a file of 600,000 would reach 33,600,000 and is refused against 33,554,432.
        if (content.size() > *limit || total + content.size() > dropped_total_limit) {
            return std::unexpected(std::string(dropped_size_text));
        }
        total += content.size();
        ZUVO_RETURN_IF_ERROR(write_dropped_file(*root, file.path, content));
    }
    ZUVO_ASSIGN_OR_RETURN(auto preview, scan_plugin_folder(folder.path()));
    // The scan was given the scratch folder, which is gone once this function returns, so the
    // preview must show the dropped name and keep no root.
    preview.source = std::string(dropped_source_prefix) + upload.source;
    preview.root.reset();
    return preview;
}

}  // namespace zuvo::plugin_manager
