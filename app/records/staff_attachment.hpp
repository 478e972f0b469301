#pragma once

#include <cstdint>
#include <string>

#include "core/json/describe.hpp"

namespace zuvo::app::records {

// A feedback attachment as the interface names it. Only shape and JSON types are read here; the
// UUID, digest, size and media type rules are the fetch's, so that they reach the interface as
// staff failures.
struct AttachmentRef {
    std::string feedback_id;
    std::string sha256;
    std::string mime;
    std::uint64_t size = 0;

    friend bool operator==(const AttachmentRef&, const AttachmentRef&) = default;

    static constexpr auto json_description =
        json::record("AttachmentRef", json::field("feedbackId", &AttachmentRef::feedback_id),
                     json::field("sha256", &AttachmentRef::sha256), json::field("mime", &AttachmentRef::mime),
                     json::field("size", &AttachmentRef::size))
            .refuse_unknown_keys();
};

}  // namespace zuvo::app::records
