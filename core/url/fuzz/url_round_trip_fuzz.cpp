#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/url/url.hpp"

// Parsing a URL's serialisation must give the same URL back: the serialisation is a fixed point.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto url = zuvo::url::Url::parse(input);
    if (!url) {
        return 0;
    }
    const std::string href = url->href();
    const auto again = zuvo::url::Url::parse(href);
    if (!again || again->href() != href) {
        std::abort();
    }
    const auto joined = url->join("../a/./b?c#d");
    if (joined) {
        const auto joined_again = zuvo::url::Url::parse(joined->href());
        if (!joined_again || joined_again->href() != joined->href()) {
            std::abort();
        }
    }
    return 0;
}
