#pragma once

#include <string>
#include <string_view>

// How a process's output bytes become the text of its events.
namespace zuvo::app::plugin_host {

// Appends `read` to `pending` and takes text from them: everything, invalid sequences replaced by
// U+FFFD, except a character cut off at the very end (at most 3 bytes), which stays pending for
// the next read. Empty when nothing whole has arrived yet.
std::string host_process_take_text(std::string& pending, std::string_view read);

}  // namespace zuvo::app::plugin_host
