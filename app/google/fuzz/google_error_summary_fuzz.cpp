// Any answer bytes: the description is "status " and the status, or at most 300 characters
// taken from Google's message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/google/google_api_checks.hpp"
#include "core/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace google = zuvo::app::google;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const std::string summary = google::google_error_summary(403, answer);
    if (summary != "status 403" && (!zuvo::text::is_valid_utf8(summary) ||
                                    zuvo::text::scalar_count(summary) > google::error_message_characters ||
                                    summary.size() > answer.size())) {
        std::abort();
    }
    return 0;
}
