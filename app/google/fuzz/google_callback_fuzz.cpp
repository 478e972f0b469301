// Any request target the browser (or anything else on the machine) sends to the sign-in's
// listener: only "/" is the callback, the state decides before anything else, a code is never
// empty, and a refusal always has its text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/google/google_callback.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace google = zuvo::app::google;
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::optional<std::string_view> query =
        question == std::string_view::npos ? std::nullopt : std::optional(target.substr(question + 1));
    const std::string state(43, 'S');
    const google::CallbackResult result = google::parse_google_callback(path, query, state);
    const bool not_found = std::holds_alternative<google::CallbackNotFound>(result);
    if (not_found != (path != "/")) {
        std::abort();
    }
    if (const auto* code = std::get_if<google::CallbackCode>(&result);
        code != nullptr && code->code.empty()) {
        std::abort();
    }
    if (const auto* refused = std::get_if<google::CallbackRefused>(&result);
        refused != nullptr && refused->message.empty()) {
        std::abort();
    }
    const std::string page = google::google_callback_page(target);
    if (page.find('<', page.find("<p>") + 3) != page.size() - 4) {
        std::abort();
    }
    return 0;
}
