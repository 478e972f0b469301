/*
 * Reads one line byte by byte straight from the stream's buffer, so that an oversized line costs
 * no more memory than the limit allows.
 */
#include "platform/shell/headless/bounded_line.hpp"

#include <algorithm>
#include <streambuf>

namespace zuvo::platform::shell::headless {

LineRead read_bounded_line(std::istream& input, std::string& line, std::size_t limit) {
    line.clear();
    std::streambuf* buffer = input.rdbuf();
    bool read_any = false;
    bool too_long = false;
    while (true) {
        const auto next = buffer->sbumpc();
        if (std::char_traits<char>::eq_int_type(next, std::char_traits<char>::eof())) {
            // `sbumpc` bypasses the stream's own state, so the flag is set by hand. A last line
            // without "\n" is still returned; the next call gives End.
            input.setstate(std::ios::eofbit);
            if (!read_any) {
                return LineRead::End;
            }
            break;
        }
        read_any = true;
        const char character = std::char_traits<char>::to_char_type(next);
        if (character == '\n') {
            break;
        }
        if (too_long) {
            continue;
        }
        // Checked only when one more byte arrives: with a limit of 4, "abcd" is a Line and "abcde"
        // is TooLong.
        if (line.size() == limit) {
            // The rest of an oversized line is skipped, never held.
            too_long = true;
            line.resize(std::min(line.size(), kept_opening_of_long_line));
            line.shrink_to_fit();
            continue;
        }
        line.push_back(character);
    }
    return too_long ? LineRead::TooLong : LineRead::Line;
}

}  // namespace zuvo::platform::shell::headless
