#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace zuvo::platform::shell::headless {

// The longest input line: the largest body any command takes, a 50 MiB upload or image in base64
// (69,905,068 bytes), with room for its envelope.
inline constexpr std::size_t largest_ipc_line = 69'905'068 + 65'536;
// What is kept of a longer line: its opening, where its callback is looked for.
inline constexpr std::size_t kept_opening_of_long_line = 65'536;

enum class LineRead { Line, TooLong, End };

// Reads up to the next "\n" (or the end of input) into `line`, without it. A line longer than
// `limit` is read to its end but not kept: `line` is left with its opening only (up to
// `kept_opening_of_long_line` bytes) and the answer is TooLong. End
// comes only when nothing at all was left to read.
LineRead read_bounded_line(std::istream& input, std::string& line, std::size_t limit);

}  // namespace zuvo::platform::shell::headless
