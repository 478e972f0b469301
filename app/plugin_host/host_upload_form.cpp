/*
 * Builds a multipart/form-data body in memory: the limits are checked first, then a boundary is
 * drawn, then the text fields and the headers of the file part are written. The layout stops right
 * before the file's bytes and keeps the closing boundary apart in `tail`, so a body is complete
 * once the bytes and then the tail are appended, as build_upload_form does. Names go between
 * quotes unescaped, which works because the name check refuses quotes, backslashes and line
 * breaks.
 */
#include "app/plugin_host/host_upload_form.hpp"

#include <algorithm>

#include "platform/random_bytes.hpp"

namespace zuvo::app::plugin_host {
namespace {

constexpr std::string_view crlf = "\r\n";
// Room for what surrounds the file's bytes, beside the fields.
constexpr std::size_t file_part_framing_bytes = 1024;

bool is_form_name(std::string_view name) {
    return !name.empty() && name.size() <= upload_form_name_limit &&
           std::ranges::all_of(name, [](char character) {
               // Bytes above 0x7E fail whether char is signed or not: a signed one is negative and
               // so below 0x21.
               return character >= 0x21 && character <= 0x7E && character != '"' && character != '\\';
           });
}

std::expected<std::string, std::string> draw_boundary() {
    auto uuid = platform::random_uuid_version4();
    if (!uuid) {
        return std::unexpected(std::string(invalid_upload_form_text));
    }
    // Without its four hyphens the UUID gives 32 digits, so the boundary is 37 characters long.
    std::string boundary = "zuvo-";
    std::ranges::copy_if(*uuid, std::back_inserter(boundary),
                         [](char character) { return character != '-'; });
    return boundary;
}

}  // namespace

std::expected<UploadFormLayout, std::string> lay_out_upload_form(
    const std::map<std::string, std::string>& fields, const records::UploadFile& file,
    std::size_t file_size) {
    const auto invalid = [] { return std::unexpected(std::string(invalid_upload_form_text)); };
    if (fields.size() > upload_form_field_limit) {
        return invalid();
    }
    if (!is_form_name(file.field) || !is_form_name(file.name) || !is_form_name(file.content_type)) {
        return invalid();
    }
    std::size_t field_bytes = 0;
    for (const auto& [name, value] : fields) {
        if (!is_form_name(name) || value.size() > upload_form_value_limit) {
            return invalid();
        }
        // The 128 covers the 86 bytes written around each name and value: 41 for the boundary
        // line, 41 for the header line and 4 for the two other line breaks.
        field_bytes += name.size() + value.size() + 128;
    }
    auto boundary = draw_boundary();
    if (!boundary) {
        return std::unexpected(std::move(boundary.error()));
    }
    UploadFormLayout layout;
    layout.content_type = "multipart/form-data; boundary=" + *boundary;
    // The file part and the tail need 158 bytes of fixed text plus three names of up to 256, at
    // most 926 of the 1024.
    layout.body.reserve(field_bytes + file_size + file_part_framing_bytes);
    std::string& body = layout.body;
    for (const auto& [name, value] : fields) {
        body.append("--").append(*boundary).append(crlf);
        body.append("Content-Disposition: form-data; name=\"").append(name).append("\"").append(crlf);
        body.append(crlf).append(value).append(crlf);
    }
    body.append("--").append(*boundary).append(crlf);
    body.append("Content-Disposition: form-data; name=\"").append(file.field).append("\"; filename=\"");
    body.append(file.name).append("\"").append(crlf);
    body.append("Content-Type: ").append(file.content_type).append(crlf).append(crlf);
    // The leading line break belongs to the delimiter, not to the file's content.
    layout.tail.append(crlf).append("--").append(*boundary).append("--").append(crlf);
    return layout;
}

std::expected<UploadForm, std::string> build_upload_form(const std::map<std::string, std::string>& fields,
                                                         const records::UploadFile& file,
                                                         std::string_view file_bytes) {
    auto layout = lay_out_upload_form(fields, file, file_bytes.size());
    if (!layout) {
        return std::unexpected(std::move(layout.error()));
    }
    layout->body.append(file_bytes).append(layout->tail);
    return UploadForm{std::move(layout->content_type), std::move(layout->body)};
}

}  // namespace zuvo::app::plugin_host
