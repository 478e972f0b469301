#pragma once

#include <string_view>

namespace zuvo::media {

// Whether what "ffmpeg -version" wrote names major version 8 or later: "ffmpeg version ", an
// optional "n", then the major number up to the first ".". A capital "N" (nightly builds) fails.
bool ffmpeg_version_supported(std::string_view output);

}  // namespace zuvo::media
