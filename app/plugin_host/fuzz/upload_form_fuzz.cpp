#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "app/plugin_host/fuzz/fuzz_pieces.hpp"
#include "app/plugin_host/host_upload_form.hpp"

// The pieces are the file's field, name and content type, then field names and values in turn,
// and last the file's bytes. A form that is built begins with its boundary, carries the file's
// bytes unchanged just before its closing line, and ends with that line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = zuvo::app::plugin_host::nul_separated(data, size);
    if (pieces.size() < 4) {
        return 0;
    }
    const zuvo::app::records::UploadFile file{std::string(pieces[0]), "/home/a.tar.gz",
                                              std::string(pieces[1]), std::string(pieces[2])};
    std::map<std::string, std::string> fields;
    for (std::size_t index = 3; index + 2 < pieces.size(); index += 2) {
        fields[std::string(pieces[index])] = std::string(pieces[index + 1]);
    }
    const std::string_view bytes = pieces.back();
    const auto form = zuvo::app::plugin_host::build_upload_form(fields, file, bytes);
    if (!form) {
        return 0;
    }
    const std::string prefix = "multipart/form-data; boundary=";
    if (!form->content_type.starts_with(prefix)) {
        std::abort();
    }
    const std::string boundary = form->content_type.substr(prefix.size());
    const std::string closing = "\r\n--" + boundary + "--\r\n";
    const std::string& body = form->body;
    if (boundary.size() != 37 || !body.starts_with("--" + boundary + "\r\n") || !body.ends_with(closing) ||
        body.size() < closing.size() + bytes.size() ||
        std::string_view(body).substr(body.size() - closing.size() - bytes.size(), bytes.size()) != bytes) {
        std::abort();
    }
    return 0;
}
