/*
 * Converts an uploaded file by running ffmpeg as a child process. prepare_media checks the size
 * and the key, takes a process-wide permit without waiting, probes the ffmpeg version for images,
 * and then runs the conversion. While the child works, its output file is polled for size and the
 * whole wait is raced against the cancel signal and a deadline. When that wait ends early, the
 * child's group is killed and reaped before the error is returned. The permit is held until
 * prepare_media returns, so it covers the probe as well as the conversion.
 */
#include "app/relay/media/media_preparation.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <optional>
#include <variant>

#include "app/relay/media/upload_cancel_signal.hpp"
#include "app/relay/media/upload_spools.hpp"
#include "core/media/ffmpeg_version.hpp"
#include "platform/cancellation.hpp"
#include "platform/environment.hpp"
#include "platform/process_capture.hpp"

namespace zuvo::app::relay::media {
namespace {

using namespace std::chrono_literals;
using zuvo::media::PreparationTarget;

// 50 MiB for a picture and 500 MiB for a video; an output of exactly the cap is accepted.
constexpr std::uint64_t image_output_cap = 52'428'800;
constexpr std::uint64_t video_output_cap = 524'288'000;
constexpr std::chrono::seconds image_conversion_limit{60};
constexpr std::chrono::seconds video_conversion_limit{600};
constexpr std::chrono::seconds version_probe_limit{5};
constexpr std::size_t version_probe_output_cap = 4096;
constexpr std::chrono::milliseconds output_watch_interval{250};

// The factor is the smaller of 3840 over the longer side and 2160 over the shorter one, and it
// applies only below 1, so nothing is enlarged and portrait is treated like landscape. A 7680 by
// 4320 source has factor 0.5 and becomes 3840 by 2160; 1920 by 1080 has factor 2 and is kept.
// Scaled sides are rounded to even numbers, and the pad raises an odd kept side by one, 641 to
// 642, because yuv420p video in libx264 needs even sides.
constexpr std::string_view scale_filter =
    "scale=w='if(lt(min(3840/max(iw,ih),2160/min(iw,ih)),1),round(iw*min(3840/max(iw,ih),2160/min(iw,ih))/"
    "2)*2,"
    "iw)':h='if(lt(min(3840/max(iw,ih),2160/min(iw,ih)),1),round(ih*min(3840/max(iw,ih),2160/min(iw,ih))/"
    "2)*2,"
    "ih)',pad=ceil(iw/2)*2:ceil(ih/2)*2";

// The black picture under a voice recording. "-shortest" stops it once the sound has ended, but
// the encoder then still puts out every frame it holds: at one frame a second its look-ahead
// alone made a 30-second recording 64 seconds long. Without look-ahead or delayed frames
// ("-tune:v zerolatency" on the still), the picture outruns the sound by a frame or so, which
// at five frames a second keeps it within 0.4 s, for a few bytes a frame of a 16 by 16 still.
constexpr std::string_view voice_still = "color=c=black:s=16x16:r=5";

// Used both for a missed deadline and for a non-zero exit, so the caller cannot tell these two
// apart.
PreparationError conversion_failure(const PreparationTarget& target) {
    return target.image ? PreparationError::Image : PreparationError::Video;
}

// Kills the group and reaps the child; a failure here changes nothing about the result.
platform::Task<void> terminate(const platform::ProcessJob& job) {
    // The kill has to come first, or the wait would last as long as the conversion does.
    job.kill_group();
    try {
        co_await platform::wait_for_exit(job);
    } catch (const boost::system::system_error&) {
        // Abandoned while waiting: the job reaps the killed child when it is destroyed.
    }
}

// Judges the program by what "-version" prints. A cancel keeps its own kind; every other failed
// capture, a non-zero exit and an unsupported version all become Ffmpeg.
platform::Task<std::expected<void, PreparationError>> probe_ffmpeg_version(platform::CancelSignal cancel,
                                                                           platform::Clock& clock) {
    platform::ProcessCommand command = ffmpeg_command({"-version"});
    // ffmpeg_command points the output at the null device, so it must be changed to a pipe before
    // the start or there would be nothing to read.
    command.output = platform::StandardStream::Pipe;
    auto job = spawn_ffmpeg(command);
    if (!job) {
        co_return std::unexpected(job.error());
    }
    const platform::CaptureLimits limits{version_probe_output_cap, clock.now() + version_probe_limit};
    auto capturing = platform::capture_process(*job, "", limits, std::move(cancel), clock);
    const auto captured = co_await std::move(capturing);
    if (!captured) {
        co_return std::unexpected(captured.error().kind == platform::CaptureFailureKind::Cancelled
                                      ? PreparationError::Cancelled
                                      : PreparationError::Ffmpeg);
    }
    if (!captured->status.succeeded() || !zuvo::media::ffmpeg_version_supported(captured->output)) {
        co_return std::unexpected(PreparationError::Ffmpeg);
    }
    co_return std::expected<void, PreparationError>{};
}

enum class ConversionEnd { Exited, OutputTooLarge, WaitFailed };

// The status means something only when the end is Exited; the other ends leave it at its default.
struct ConversionOutcome {
    ConversionEnd end = ConversionEnd::Exited;
    platform::ExitStatus status;
};

// Looks at the output's size at once and then every interval until the child exits.
platform::Task<ConversionOutcome> watch_ffmpeg(const platform::ProcessJob& job, std::filesystem::path output,
                                               std::uint64_t cap, platform::Clock& clock) {
    using namespace boost::asio::experimental::awaitable_operators;
    // Ticks are counted from the previous tick, not from the time the loop comes round, so the
    // time spent on a check does not add up into drift.
    auto next_tick = clock.now();
    for (;;) {
        // Until ffmpeg has created the file the size query fails. That is no error here; a file
        // still missing after the exit is caught by convert.
        std::error_code missing;
        const std::uint64_t size = std::filesystem::file_size(output, missing);
        if (!missing && size > cap) {
            co_return ConversionOutcome{ConversionEnd::OutputTooLarge, {}};
        }
        next_tick += output_watch_interval;
        auto exiting = platform::wait_for_exit(job);
        auto ticking = clock.wait_until(next_tick);
        // The operator waits for whichever finishes first and cancels the other, which is why both
        // waits are made anew in each round. Index 0 is the exit; a tick only leads to the next
        // size check.
        auto outcome = co_await (std::move(exiting) || std::move(ticking));
        if (outcome.index() == 0) {
            const auto& status = std::get<0>(outcome);
            if (!status) {
                co_return ConversionOutcome{ConversionEnd::WaitFailed, {}};
            }
            co_return ConversionOutcome{ConversionEnd::Exited, *status};
        }
    }
}

// Runs one conversion to its end and accepts it only if the child succeeded and left an output
// within the limits. watch_ffmpeg looks at size and exit alone; the cancel and the deadline are
// put around it here.
platform::Task<std::expected<void, PreparationError>> convert(const PreparationTarget& target,
                                                              const std::filesystem::path& source,
                                                              const std::filesystem::path& output,
                                                              platform::CancelSignal cancel,
                                                              platform::Clock& clock) {
    auto job = spawn_ffmpeg(ffmpeg_command(ffmpeg_conversion_arguments(target, source, output)));
    if (!job) {
        co_return std::unexpected(job.error());
    }
    const std::uint64_t cap = target.image ? image_output_cap : video_output_cap;
    const auto deadline = clock.now() + (target.image ? image_conversion_limit : video_conversion_limit);
    auto watching = platform::run_until(watch_ffmpeg(*job, output, cap, clock), cancel, clock, deadline);
    const auto watched = co_await std::move(watching);
    if (!watched) {
        // The interrupted watch leaves the child running, so it is killed and reaped before the
        // error goes back and the permit is released.
        co_await terminate(*job);
        co_return std::unexpected(watched.error() == platform::Interruption::Cancelled
                                      ? PreparationError::Cancelled
                                      : conversion_failure(target));
    }
    switch (watched->end) {
        case ConversionEnd::OutputTooLarge:
            co_await terminate(*job);
            co_return std::unexpected(PreparationError::Size);
        case ConversionEnd::WaitFailed:
            // Without a status it is unknown whether the child has ended, so it is treated as
            // still running.
            co_await terminate(*job);
            co_return std::unexpected(PreparationError::Io);
        case ConversionEnd::Exited:
            break;
    }
    if (!watched->status.succeeded()) {
        co_return std::unexpected(conversion_failure(target));
    }
    std::error_code error;
    // The size is read again because the output can grow past the cap between the last poll, up to
    // 250 ms back, and the exit. An empty file is refused too, even after a successful exit.
    const std::uint64_t size = std::filesystem::file_size(output, error);
    if (error) {
        co_return std::unexpected(PreparationError::Io);
    }
    if (size == 0 || size > cap) {
        co_return std::unexpected(PreparationError::Size);
    }
    co_return std::expected<void, PreparationError>{};
}

}  // namespace

platform::CountingSemaphore& preparation_permits() {
    // Shared by every upload of the process, as the conversions share its processors.
    static platform::CountingSemaphore permits(preparation_permit_count);
    return permits;
}

platform::ProcessCommand ffmpeg_command(std::vector<std::string> arguments) {
    platform::ProcessCommand command;
    command.program = "ffmpeg";
    command.arguments = std::move(arguments);
    // A variable that is not set is passed on as an empty string, not left out.
    command.environment = {
        {"PATH", platform::environment_variable("PATH").value_or("")},
        {"LANG", "C"},
        {"SystemRoot", platform::environment_variable("SystemRoot").value_or("")},
    };
    command.input = platform::StandardStream::NullDevice;
    command.output = platform::StandardStream::NullDevice;
    command.error = platform::StandardStream::NullDevice;
    return command;
}

std::expected<platform::ProcessJob, PreparationError> spawn_ffmpeg(const platform::ProcessCommand& command) {
    auto job = platform::ProcessJob::start(command);
    if (!job) {
        return std::unexpected(job.error() == std::errc::no_such_file_or_directory ? PreparationError::Ffmpeg
                                                                                   : PreparationError::Io);
    }
    return std::move(*job);
}

// The order of the arguments matters, as ffmpeg applies options to the next file named after them:
// input options stand before their "-i", and output options between the last input and the output
// path. For a voice recording the generated still comes first, which makes it input 0 and the
// recording input 1.
std::vector<std::string> ffmpeg_conversion_arguments(const PreparationTarget& target,
                                                     const std::filesystem::path& source,
                                                     const std::filesystem::path& output) {
    // With "-nostdin" ffmpeg cannot ask about an existing output, so "-y" tells it beforehand to
    // overwrite.
    std::vector<std::string> arguments = {"-y", "-nostdin", "-loglevel", "error"};
    const auto add = [&arguments](std::initializer_list<std::string_view> more) {
        arguments.insert(arguments.end(), more.begin(), more.end());
    };
    if (target.audio_only) {
        add({"-f", "lavfi", "-i", voice_still});
    }
    // Naming the format keeps ffmpeg from choosing a demuxer by looking into the content.
    add({"-protocol_whitelist", "file,pipe", "-f", target.input_format});
    // These are options of the mov demuxer itself, so they are added for that format alone.
    if (target.input_format == "mov") {
        add({"-enable_drefs", "0", "-use_absolute_path", "0"});
    }
    add({"-i", source.string()});
    if (target.image) {
        // One frame is written, so an animated picture is reduced to a single still.
        add({"-map_metadata", "-1", "-frames:v", "1", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-q:v",
             "2"});
    } else {
        // The question mark makes the sound optional, so a silent video still converts. A
        // recording has no such mark: without an audio stream in input 1 the conversion fails.
        add({"-map", "0:v:0", "-map", target.audio_only ? "1:a:0" : "0:a:0?"});
        if (target.audio_only) {
            add({"-shortest", "-tune:v", "zerolatency"});
        }
        // Subtitle and data streams are dropped along with metadata and chapters, and the empty
        // "encoder=" clears that tag. "+faststart" moves the index to the front of the file, so
        // that playback can begin before all of it has arrived.
        add({"-map_metadata", "-1",        "-map_chapters", "-1",         "-sn",       "-dn",
             "-fflags",       "+bitexact", "-flags:v",      "+bitexact",  "-flags:a",  "+bitexact",
             "-c:v",          "libx264",   "-preset",       "fast",       "-crf",      "23",
             "-pix_fmt",      "yuv420p",   "-vf",           scale_filter, "-c:a",      "aac",
             "-b:a",          "128k",      "-movflags",     "+faststart", "-metadata", "encoder="});
    }
    arguments.push_back(output.string());
    return arguments;
}

platform::Task<std::expected<PreparedMedia, PreparationError>> prepare_media(
    std::filesystem::path source, std::filesystem::path spool_folder, std::uint64_t input_size,
    std::string key, platform::CancelReceiver cancel, platform::Clock& clock) {
    if (input_size == 0 || input_size > largest_upload) {
        co_return std::unexpected(PreparationError::Size);
    }
    const auto target = zuvo::media::preparation_target(key, input_size);
    if (!target) {
        // Without a target there is no image flag to ask, so the prefix of the key picks the kind
        // of error.
        co_return std::unexpected(key.starts_with("image:") ? PreparationError::Image
                                                            : PreparationError::Video);
    }
    if (cancel.has_fired()) {
        co_return std::unexpected(PreparationError::Cancelled);
    }
    // Does not queue: while two preparations are running, a third gets Capacity at once. The named
    // permit must live to the end of the function, as its destruction frees the place.
    const std::optional<platform::SemaphorePermit> permit = preparation_permits().try_take();
    if (!permit) {
        co_return std::unexpected(PreparationError::Capacity);
    }
    const std::filesystem::path output = spool_folder / (target->image ? "prepared.jpg" : "prepared.mp4");
    platform::CancelSignal signal = co_await cancel_signal_of(cancel);
    if (target->image) {
        auto probing = probe_ffmpeg_version(signal, clock);
        if (auto probed = co_await std::move(probing); !probed) {
            co_return std::unexpected(probed.error());
        }
    }
    auto converting = convert(*target, source, output, signal, clock);
    if (auto converted = co_await std::move(converting); !converted) {
        co_return std::unexpected(converted.error());
    }
    // A cancel that fires just as the child exits can lose the race inside convert; this check
    // still makes the upload end as cancelled.
    if (cancel.has_fired()) {
        co_return std::unexpected(PreparationError::Cancelled);
    }
    co_return PreparedMedia{output, target->image ? "image/jpeg" : "video/mp4"};
}

}  // namespace zuvo::app::relay::media
