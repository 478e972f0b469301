#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "app/records/plugin_host_requests.hpp"

// The multipart/form-data body of a plugin's upload: its text fields in byte order of their
// names, then the file part, each written as given, without escaping.
namespace zuvo::app::plugin_host {

inline constexpr std::size_t upload_form_field_limit = 16;
inline constexpr std::size_t upload_form_name_limit = 256;
inline constexpr std::size_t upload_form_value_limit = 8192;
inline constexpr std::string_view invalid_upload_form_text = "Invalid upload form";

struct UploadForm {
    // "multipart/form-data; boundary=" and the boundary.
    std::string content_type;
    std::string body;
};

// A form laid out around a file part still to be filled: `body` holds everything before the
// file's bytes and has room reserved for them and for `tail`, so that the bytes can be read
// straight into it.
struct UploadFormLayout {
    std::string content_type;
    std::string body;
    std::string tail;
};

// The form rules (at most 16 fields; every name, and the file's field, name and content type,
// 1 to 256 bytes of 0x21 to 0x7E other than '"' and '\'; values at most 8,192 bytes), then a
// boundary of "zuvo-" and the 32 hex digits of a fresh version 4 UUID.
std::expected<UploadFormLayout, std::string> lay_out_upload_form(
    const std::map<std::string, std::string>& fields, const records::UploadFile& file, std::size_t file_size);

// The whole form around the file's bytes.
std::expected<UploadForm, std::string> build_upload_form(const std::map<std::string, std::string>& fields,
                                                         const records::UploadFile& file,
                                                         std::string_view file_bytes);

}  // namespace zuvo::app::plugin_host
