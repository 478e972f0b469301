/*
 * Reads a descriptor to its end and adds up the sizes of the JSON texts made from the pieces,
 * keeping none of them.
 */
#include "testing/bare_pipe_events.hpp"

#include <unistd.h>

#include <string>

#include <nlohmann/json.hpp>

namespace zuvo::testing {

std::size_t dump_pipe_as_events(int descriptor) {
    std::string buffer(std::size_t{65536}, '\0');
    std::size_t events = 0;
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        // A read error ends the count just as the end of the input does.
        if (count <= 0) {
            return events;
        }
        events +=
            nlohmann::json{{"type", "stdout"}, {"data", buffer.substr(0, static_cast<std::size_t>(count))}}
                .dump()
                .size();
    }
}

}  // namespace zuvo::testing
