#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/media/preparation_target.hpp"
#include "platform/clock.hpp"
#include "platform/counting_semaphore.hpp"
#include "platform/one_shot_cancel.hpp"
#include "platform/process_job.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::relay::media {

// Why a preparation failed; the relay upload turns each kind but Cancelled into a status and code.
enum class PreparationError { Size, Capacity, Ffmpeg, Image, Video, Io, Cancelled };

struct PreparedMedia {
    std::filesystem::path path;
    std::string content_type;
};

inline constexpr std::size_t preparation_permit_count = 2;

// The two preparations the whole process may run at once; made on first use.
platform::CountingSemaphore& preparation_permits();

// "ffmpeg" on PATH with only PATH, LANG=C and SystemRoot in its environment and all three
// standard streams null; the caller pipes what it reads.
platform::ProcessCommand ffmpeg_command(std::vector<std::string> arguments);

// Starts ffmpeg in a job of its own: Ffmpeg when there is no such program, Io for any other failure.
std::expected<platform::ProcessJob, PreparationError> spawn_ffmpeg(const platform::ProcessCommand& command);

// The conversion's arguments: ffmpeg reads only files and pipes, follows nothing out of a "mov"
// input, drops metadata and writes bit-exact output.
std::vector<std::string> ffmpeg_conversion_arguments(const zuvo::media::PreparationTarget& target,
                                                     const std::filesystem::path& source,
                                                     const std::filesystem::path& output);

// Converts the spool's "source" into "prepared.jpg" or "prepared.mp4" beside it, as the key asks,
// with ffmpeg as a child: time-outs and the output's size watch run on `clock`, and the cancel
// receiver is raced in every wait. No child outlives the call. A half-written output stays in the
// spool folder, which goes with the spool.
platform::Task<std::expected<PreparedMedia, PreparationError>> prepare_media(
    std::filesystem::path source, std::filesystem::path spool_folder, std::uint64_t input_size,
    std::string key, platform::CancelReceiver cancel, platform::Clock& clock);

}  // namespace zuvo::app::relay::media
