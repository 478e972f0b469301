#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::relay::media {

// One pull of the upload body: the next piece, or the failure that ends the stream.
using UploadBodyPiece = std::expected<std::vector<std::byte>, std::string>;

// The request body of an upload, read from the spool file in pieces of at most 64 KiB as the HTTP
// client asks for them, never more than one piece in memory. It sends exactly the announced
// total, refusing a file that grew or shrank since it was measured, and reports progress on the
// channel at each change of the whole percentage. Pulled by one task at a time.
class UploadSpoolReader {
public:
    UploadSpoolReader(platform::FileDescriptor file, std::uint64_t total,
                      std::optional<platform::shell::EventChannel> progress);

    // The next piece; nothing once the stream has ended, normally or by a failure.
    std::optional<UploadBodyPiece> pull();

private:
    std::optional<UploadBodyPiece> end_with(std::optional<UploadBodyPiece> last);
    void report_progress();

    platform::FileDescriptor m_file;
    std::uint64_t m_total;
    std::uint64_t m_sent = 0;
    std::optional<platform::shell::EventChannel> m_progress;
    std::optional<std::uint64_t> m_reported_percentage;
    bool m_ended = false;
};

// The stream over an open spool file; `total` is at least 1.
UploadSpoolReader read_upload_spool(platform::FileDescriptor file, std::uint64_t total,
                                    std::optional<platform::shell::EventChannel> progress);

}  // namespace zuvo::app::relay::media
