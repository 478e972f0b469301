// Any requested name: the saved name is never empty, at most 200 bytes, holds no folder
// separator or control character, does not start with a dot, and stays UTF-8 when the request
// was. It need not clean to itself: white space uncovered by removing leading dots stays.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/google/google_api_checks.hpp"
#include "core/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace google = zuvo::app::google;
    const std::string_view requested(reinterpret_cast<const char*>(data), size);
    const std::string name = google::google_download_file_name(requested);
    if (name.empty() || name.size() > google::file_name_bytes || name.front() == '.' ||
        name.find_first_of("/\\") != std::string::npos) {
        std::abort();
    }
    for (const char byte : name) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code == 0x7F) {
            std::abort();
        }
    }
    if (zuvo::text::is_valid_utf8(requested) && !zuvo::text::is_valid_utf8(name)) {
        std::abort();
    }
    return 0;
}
