// Any bytes walked as WebP chunks, at both levels: the walk ends with a verdict and never reads
// outside the bytes (the sanitizers see to that).
#include <cstdint>
#include <span>

#include "core/image/webp_copy_size.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    zuvo::image::WebpSize top;
    (void)zuvo::image::find_webp_copy_fault(bytes, zuvo::image::WebpLevel::Top, top);
    zuvo::image::WebpSize frame{true, 16, 16};
    (void)zuvo::image::find_webp_copy_fault(bytes, zuvo::image::WebpLevel::Frame, frame);
    return 0;
}
