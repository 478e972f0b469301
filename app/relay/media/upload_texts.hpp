/*
 * Holds the fixed answers in one place, so that code refusing for the same reason gives the same
 * words.
 */
#pragma once

#include <string_view>

namespace zuvo::app::relay::media {

// What the upload road answers the interface.
inline constexpr std::string_view upload_in_progress_text = "Upload is already in progress";
// Given when the four slots are taken and also when the registry is full.
inline constexpr std::string_view uploads_busy_text = "Uploads are busy";
// Also the answer for an id without an intake, such as one that expired or was already taken.
inline constexpr std::string_view upload_cancelled_text = "Upload cancelled";
inline constexpr std::string_view invalid_upload_id_text = "Invalid upload ID";
inline constexpr std::string_view invalid_upload_chunk_text = "Invalid upload chunk";
// A size of zero gets this text too.
inline constexpr std::string_view upload_limit_text = "File exceeds the supported upload limit";
inline constexpr std::string_view incomplete_upload_text = "Incomplete upload";
inline constexpr std::string_view upload_body_not_raw_text = "Upload body must be raw bytes";
inline constexpr std::string_view upload_receiving_failed_text = "Upload receiving could not complete";
inline constexpr std::string_view upload_spool_changed_text = "Upload spool changed";
inline constexpr std::string_view upload_spool_truncated_text = "Upload spool was truncated";

}  // namespace zuvo::app::relay::media
