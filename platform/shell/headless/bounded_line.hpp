#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace zuvo::platform::shell::headless {

// The longest input line: the largest message the window sends, a 10 MiB raw body in base64
// (13,981,016 bytes), with room for its envelope.
inline constexpr std::size_t largest_ipc_line = 13'981'016 + 65'536;

enum class LineRead { Line, TooLong, End };

// Reads up to the next "\n" (or the end of input) into `line`, without it. A line longer than
// `limit` is read to its end but not kept: `line` is left empty and the answer is TooLong. End
// comes only when nothing at all was left to read.
LineRead read_bounded_line(std::istream& input, std::string& line, std::size_t limit);

}  // namespace zuvo::platform::shell::headless
