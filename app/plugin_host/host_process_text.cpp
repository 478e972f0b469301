#include "app/plugin_host/host_process_text.hpp"

#include <algorithm>

#include "core/text/utf8.hpp"

namespace zuvo::app::plugin_host {
namespace {

// The length of a character begun but not finished at the end of `bytes`: a lead byte followed
// by fewer continuation bytes than it announces, each of them possible so far. 0 when the text
// ends on a whole character or on a fault.
std::size_t cut_off_tail(std::string_view bytes) {
    const std::size_t most = std::min<std::size_t>(3, bytes.size());
    for (std::size_t tail = 1; tail <= most; ++tail) {
        const auto lead = static_cast<unsigned char>(bytes[bytes.size() - tail]);
        if ((lead & 0xC0) == 0x80) {
            continue;
        }
        const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (wanted <= tail) {
            return 0;
        }
        // A prefix that can still become a character: completing it with continuation bytes
        // must give a well-formed sequence.
        std::string completed(bytes.substr(bytes.size() - tail));
        const bool lead_alone = tail == 1;
        const unsigned char filler = lead_alone && lead == 0xE0   ? 0xA0
                                     : lead_alone && lead == 0xF0 ? 0x90
                                                                  : 0x80;
        completed.append(wanted - tail, static_cast<char>(filler));
        return text::utf8_sequence_length(completed.data(), completed.data() + completed.size()) == wanted
                   ? tail
                   : 0;
    }
    return 0;
}

}  // namespace

std::string host_process_take_text(std::string& pending, std::string_view read) {
    pending.append(read);
    const std::size_t tail = cut_off_tail(pending);
    const std::string_view whole = std::string_view(pending).substr(0, pending.size() - tail);
    // Only a cut-off end is kept back; any other fault turns all the bytes into text.
    if (tail != 0 && !text::is_valid_utf8(whole)) {
        std::string text = text::replace_invalid_utf8(pending);
        pending.clear();
        return text;
    }
    std::string text = text::is_valid_utf8(whole) ? std::string(whole) : text::replace_invalid_utf8(whole);
    pending.erase(0, pending.size() - tail);
    return text;
}

}  // namespace zuvo::app::plugin_host
