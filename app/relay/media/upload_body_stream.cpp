/*
 * Feeds a spool file to the HTTP client one read at a time and holds it to the announced total.
 * Each pull reads, compares the running count with the total, reports progress and hands the bytes
 * over; end of file or a failure goes through one closing step, after which pulls give nothing.
 */
#include "app/relay/media/upload_body_stream.hpp"

#include "app/records/relay_results.hpp"
#include "app/relay/media/upload_spools.hpp"
#include "app/relay/media/upload_texts.hpp"
#include "core/json/written_json.hpp"
#include "platform/os_error.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::relay::media {

UploadSpoolReader::UploadSpoolReader(platform::FileDescriptor file, std::uint64_t total,
                                     std::optional<platform::shell::EventChannel> progress)
    : m_file(std::move(file)), m_total(total), m_progress(std::move(progress)) {}

// Closes the file at once instead of waiting for the reader to be destroyed, and passes the final
// answer through.
std::optional<UploadBodyPiece> UploadSpoolReader::end_with(std::optional<UploadBodyPiece> last) {
    m_ended = true;
    m_file.reset();
    return last;
}

std::optional<UploadBodyPiece> UploadSpoolReader::pull() {
    if (m_ended) {
        return std::nullopt;
    }
    std::vector<std::byte> buffer(largest_upload_chunk);
    const auto read = platform::read_some(m_file, buffer);
    if (!read) {
        return end_with(std::unexpected(platform::os_error_text(read.error())));
    }
    if (*read == 0) {
        if (m_sent != m_total) {
            return end_with(std::unexpected(std::string(upload_spool_truncated_text)));
        }
        return end_with(std::nullopt);
    }
    // Subtracting is sound because the count never exceeds the total. With 90 of 100 sent, a read
    // of 20 fails and none of it is handed over.
    if (*read > m_total - m_sent) {
        return end_with(std::unexpected(std::string(upload_spool_changed_text)));
    }
    m_sent += *read;
    report_progress();
    // A read may return less than the buffer holds, so the unused tail is cut off.
    buffer.resize(*read);
    return buffer;
}

void UploadSpoolReader::report_progress() {
    // The total cannot be 0 here, since any byte read would already have been refused above. For
    // 10,000,000 bytes, the first 65,536 give 0, which is sent because nothing was reported yet,
    // and 131,072 give 1.
    const std::uint64_t percentage = m_sent * 100 / m_total;
    if (m_progress && m_reported_percentage != percentage) {
        m_progress->send(json::WrittenJson(records::encode_upload_progress({m_sent, m_total})));
    }
    m_reported_percentage = percentage;
}

UploadSpoolReader read_upload_spool(platform::FileDescriptor file, std::uint64_t total,
                                    std::optional<platform::shell::EventChannel> progress) {
    return UploadSpoolReader(std::move(file), total, std::move(progress));
}

}  // namespace zuvo::app::relay::media
