// Media preparation against stand-ins for ffmpeg that record what they were given, and against
// Debian's own ffmpeg, with ffprobe looking at what came out.
#include "app/relay/media/media_preparation.hpp"
#include "app/relay/media/relay_upload.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/runtime.hpp"
#include "testing/child_process.hpp"
#include "testing/manual_clock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::media::preparation_tests {
namespace {

using namespace std::chrono_literals;
using Prepared = std::expected<PreparedMedia, PreparationError>;

// The factor is the smaller of 3840/long side and 2160/short side, used only below 1. For
// 4000x3000 that is min(0.96, 0.72) = 0.72, giving 2880x2160; for 1080x1920 it is 2, so the size
// stays. Scaled sides are rounded to even numbers, and the pad raises odd unscaled ones, such as
// 61x37 to 62x38, because yuv420p needs even sides.
const std::string scale_argument =
    "scale=w='if(lt(min(3840/max(iw,ih),2160/min(iw,ih)),1),round(iw*min(3840/max(iw,ih),2160/min(iw,ih))/"
    "2)*2,iw)'"
    ":h='if(lt(min(3840/max(iw,ih),2160/min(iw,ih)),1),round(ih*min(3840/max(iw,ih),2160/min(iw,ih))/"
    "2)*2,ih)',"
    "pad=ceil(iw/2)*2:ceil(ih/2)*2";

// What ffmpeg must be given for a key, written out from the rules rather than from the code.
std::vector<std::string> expected_arguments(const std::string& key, const std::string& source,
                                            const std::string& output) {
    // A key is a kind and an input format around a colon: "voice:ogg" splits into "voice" and
    // "ogg".
    const std::string kind = key.substr(0, key.find(':'));
    const std::string format = key.substr(key.find(':') + 1);
    std::vector<std::string> expected = {"-y", "-nostdin", "-loglevel", "error"};
    const auto add = [&expected](std::vector<std::string> more) {
        expected.insert(expected.end(), more.begin(), more.end());
    };
    // The black picture is a generated input placed first, which makes it input 0 and moves the
    // recording to input 1. The stream mapping further down depends on this order.
    if (kind == "voice") {
        add({"-f", "lavfi", "-i", "color=c=black:s=16x16:r=5"});
    }
    // ffmpeg applies options to the next input named, so these must stand before the source. The
    // format is forced rather than detected, and only local files and pipes may be opened.
    add({"-protocol_whitelist", "file,pipe", "-f", format});
    // A mov file can point to media data in other files; these two options keep the reader from
    // following such references.
    if (format == "mov") {
        add({"-enable_drefs", "0", "-use_absolute_path", "0"});
    }
    add({"-i", source});
    // An image is a single frame without the source's metadata, and needs none of the codec or
    // sound options.
    if (kind == "image") {
        add({"-map_metadata", "-1", "-frames:v", "1", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-q:v",
             "2"});
    } else {
        // The question mark makes the sound of a video optional, so a silent clip still converts.
        // A voice recording must have sound, and takes it from input 1.
        add({"-map", "0:v:0", "-map", kind == "voice" ? "1:a:0" : "0:a:0?"});
        // The generated picture has no end of its own, so the output has to stop with the shortest
        // stream, which is the recording.
        if (kind == "voice") {
            add({"-shortest", "-tune:v", "zerolatency"});
        }
        // The bitexact flags and the empty encoder entry keep the tool's own name and version out
        // of the file, and faststart moves the index to the front.
        add({"-map_metadata", "-1",        "-map_chapters", "-1",           "-sn",       "-dn",
             "-fflags",       "+bitexact", "-flags:v",      "+bitexact",    "-flags:a",  "+bitexact",
             "-c:v",          "libx264",   "-preset",       "fast",         "-crf",      "23",
             "-pix_fmt",      "yuv420p",   "-vf",           scale_argument, "-c:a",      "aac",
             "-b:a",          "128k",      "-movflags",     "+faststart",   "-metadata", "encoder="});
    }
    expected.push_back(output);
    return expected;
}

// A separator at the very end adds no empty piece, but empty pieces in between are kept:
// "a\n\nb\n" gives "a", "" and "b". Text without a final separator keeps its last piece.
std::vector<std::string> lines_of(const std::string& text, char separator = '\n') {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(separator, start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// A folder of stand-ins put first on this process's PATH for the life of the fixture.
class MediaPreparationTest : public ::testing::Test {
protected:
    // The old PATH is saved before it is changed, and an unset one is treated as empty, since a
    // string must not be built from a null pointer.
    void SetUp() override {
        m_old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(spool);
        // These are 11 bytes, the default size that the helper below reports for the source.
        testing::write_file(source, "input bytes");
        use_path(bin.string() + ":" + m_old_path);
    }
    void TearDown() override { use_path(m_old_path); }

    // This changes the environment of the whole test process, so it has to be undone at the end of
    // each test.
    static void use_path(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }

    // A stand-in "ffmpeg": answers "-version" with `version`, records its arguments, its
    // environment and its process id, then runs `body` (a shell fragment; "$out" is the output).
    void stand_in(const std::string& body, const std::string& version = "ffmpeg version 8.0") const {
        const std::string record = folder.path().string();
        // The version question is answered before anything is recorded, so the record files appear
        // only for a conversion. The environment is read from /proc because that shows what the
        // process was started with, before the shell adds variables. The empty loop over the
        // arguments leaves the last one in "out", and the body's exit status becomes that of the
        // script.
        testing::write_file(bin / "ffmpeg",
                            "#!/bin/sh\n"
                            "if [ \"$1\" = -version ]; then echo '" +
                                version +
                                "'; exit 0; fi\n"
                                "printf '%s\\n' \"$@\" > '" +
                                record +
                                "/arguments'\n"
                                "cat /proc/$$/environ > '" +
                                record +
                                "/environment'\n"
                                "echo $$ > '" +
                                record +
                                "/pid'\n"
                                "for out; do :; done\n" +
                                body + "\n");
        // The file needs its execute bit, or the search along PATH would not accept it as a
        // program.
        std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
    }
    std::string recorded(const std::string& name) const { return testing::read_file(folder / name); }
    int recorded_pid() const { return std::stoi(recorded("pid")); }

    Prepared prepare(const std::string& key, std::uint64_t size = 11) {
        // The sender has to stay in scope until the run is over, since letting go of it counts as
        // a cancellation.
        auto [sender, receiver] = platform::make_one_shot_cancel();
        return runtime.run_to_completion(prepare_media(source, spool, size, key, receiver, clock));
    }

    // The paths below are built from this member, so it must be declared before them.
    testing::TemporaryFolder folder;
    std::filesystem::path bin = folder / "bin";
    std::filesystem::path spool = folder / "spool";
    std::filesystem::path source = spool / "source";
    platform::Runtime runtime;
    platform::SteadyClock clock;

private:
    std::string m_old_path;
};

TEST_F(MediaPreparationTest, EveryKeyGivesFfmpegItsArgumentsInAClearedEnvironment) {
    // The output must not be empty, because an empty file is reported as a size error.
    stand_in("printf 'jpeg or mp4' > \"$out\"");
    ::setenv("SystemRoot", "C:\\Windows", 1);
    const char* keys[] = {"image:mov",  "video:mov",  "video:avi",      "video:flv",       "video:asf",
                          "video:m4v",  "video:mpeg", "video:matroska", "video:mpegvideo", "voice:wav",
                          "voice:ogg",  "voice:mp3",  "voice:aac",      "voice:amr",       "voice:mov",
                          "voice:flac", "voice:aiff"};
    for (const std::string key : keys) {
        const Prepared prepared = prepare(key);
        ASSERT_TRUE(prepared) << key << " " << static_cast<int>(prepared.error());
        const bool image = key.starts_with("image:");
        const auto output = spool / (image ? "prepared.jpg" : "prepared.mp4");
        EXPECT_EQ(prepared->path, output);
        EXPECT_EQ(prepared->content_type, image ? "image/jpeg" : "video/mp4");
        // Each run overwrites the record, so this sees the arguments of the current key alone.
        // Comparing whole lists also catches a changed order.
        EXPECT_EQ(lines_of(recorded("arguments")), expected_arguments(key, source.string(), output.string()))
            << key;
    }
    // The record comes from the last key. Nothing but these three variables gets through, although
    // the test process has many more.
    EXPECT_EQ(lines_of(recorded("environment"), '\0'),
              (std::vector<std::string>{"LANG=C", "PATH=" + std::string(std::getenv("PATH")),
                                        "SystemRoot=C:\\Windows"}));
    ::unsetenv("SystemRoot");
    // With the variable unset the child still receives it, but empty, so the number of variables
    // does not change.
    prepare("video:mov");
    EXPECT_EQ(
        lines_of(recorded("environment"), '\0'),
        (std::vector<std::string>{"LANG=C", "PATH=" + std::string(std::getenv("PATH")), "SystemRoot="}));
}

TEST_F(MediaPreparationTest, SizesKeysAndFfmpegFailuresHaveTheirKinds) {
    stand_in("printf 'x' > \"$out\"");
    // The size limits are tested one byte over: 500 x 1,048,576 = 524,288,000 for input in general
    // and 128 x 1,048,576 = 134,217,728 for voice. An unknown key is an image error only if it
    // starts with "image:"; any other, even an empty one, is a video error.
    const struct {
        const char* name;
        std::string key;
        std::uint64_t size;
        PreparationError error;
    } refused[] = {
        {"empty input", "video:mov", 0, PreparationError::Size},
        {"input above 500 MiB", "video:mov", 524'288'001, PreparationError::Size},
        {"an image key outside the table", "image:png", 11, PreparationError::Image},
        {"a capital V", "Video:mov", 11, PreparationError::Video},
        {"the empty key", "", 11, PreparationError::Video},
        {"voice above 128 MiB", "voice:wav", 134'217'729, PreparationError::Video},
    };
    for (const auto& entry : refused) {
        const Prepared prepared = prepare(entry.key, entry.size);
        ASSERT_FALSE(prepared) << entry.name;
        EXPECT_EQ(prepared.error(), entry.error) << entry.name;
    }
    // Any conversion would have written this record, so its absence shows that all six were
    // refused before one was started.
    EXPECT_FALSE(std::filesystem::exists(folder / "arguments"));
    // Exactly 128 MiB still passes. The limit is applied to the size passed in, as the real source
    // holds only 11 bytes.
    EXPECT_TRUE(prepare("voice:wav", 134'217'728));

    // In these cases ffmpeg is found and the result depends on its version, its exit status and
    // the file it leaves. An empty output and a missing one are different errors, even though both
    // scripts exit with 0.
    const struct {
        const char* name;
        std::string body;
        std::string version;
        std::string key;
        PreparationError error;
    } failing[] = {
        {"version 7 refuses images", "printf x > \"$out\"", "ffmpeg version 7.1.1", "image:mov",
         PreparationError::Ffmpeg},
        {"a failed image conversion", "exit 1", "ffmpeg version 8.0", "image:mov", PreparationError::Image},
        {"a failed video conversion", "exit 3", "ffmpeg version 8.0", "video:avi", PreparationError::Video},
        {"an empty output", ": > \"$out\"", "ffmpeg version 8.0", "voice:ogg", PreparationError::Size},
        {"no output at all", "exit 0", "ffmpeg version 8.0", "video:mov", PreparationError::Io},
    };
    for (const auto& entry : failing) {
        stand_in(entry.body, entry.version);
        // Old outputs must go, or a case could be judged by the file of the one before it: the
        // empty prepared.mp4 of the voice case would still be there for the case that writes
        // nothing. Removing a file that does not exist is no error.
        std::filesystem::remove(spool / "prepared.jpg");
        std::filesystem::remove(spool / "prepared.mp4");
        const Prepared prepared = prepare(entry.key);
        ASSERT_FALSE(prepared) << entry.name;
        EXPECT_EQ(prepared.error(), entry.error) << entry.name;
    }
    // Version 7 still converts video and voice.
    stand_in("printf x > \"$out\"", "ffmpeg version 7.1.1");
    EXPECT_TRUE(prepare("video:mov"));

    std::filesystem::remove(bin / "ffmpeg");
    use_path(bin.string());
    EXPECT_EQ(prepare("video:mov").error(), PreparationError::Ffmpeg);
    EXPECT_EQ(prepare("image:mov").error(), PreparationError::Ffmpeg);
}

TEST_F(MediaPreparationTest, ARunawayOutputIsKilledAtTheNextTickPastItsCap) {
    // About 50 MiB a second, so the cap of 50 MiB is passed after about a second.
    stand_in("while :; do head -c 1048576 /dev/zero; sleep 0.02; done > \"$out\"");
    // The script never ends by itself, so this call returns only because the conversion is stopped
    // from outside.
    const Prepared prepared = prepare("image:mov");
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), PreparationError::Size);
    // The oversized file is still there after the refusal, which lets the test measure how far the
    // writer got.
    const auto written = std::filesystem::file_size(spool / "prepared.jpg");
    // The cap is 50 x 1,048,576 = 52,428,800 bytes. It is checked at intervals and not on each
    // write, so the file has to be somewhat larger when the writer is stopped.
    EXPECT_GT(written, 52'428'800u);
    // A quarter of a second at this rate is about 12 MiB; allow for a slow machine.
    EXPECT_LT(written, 52'428'800u + 24 * 1'048'576u);
    // The process must be gone by the time the error is returned, not at some later moment.
    EXPECT_FALSE(testing::process_exists(recorded_pid()));

    // An output that ends exactly at the cap is accepted.
    std::filesystem::remove(spool / "prepared.jpg");
    stand_in("head -c 52428800 /dev/zero > \"$out\"");
    EXPECT_TRUE(prepare("image:mov"));
}

TEST_F(MediaPreparationTest, TwoRunAtOnceAThirdIsRefusedAndACancelKillsFfmpeg) {
    stand_in("sleep 60");
    auto [first_sender, first_receiver] = platform::make_one_shot_cancel();
    auto [second_sender, second_receiver] = platform::make_one_shot_cancel();
    auto first = platform::asio::co_spawn(
        runtime.io_context(), prepare_media(source, spool, 11, "video:mov", first_receiver, clock),
        platform::asio::use_future);
    auto second = platform::asio::co_spawn(
        runtime.io_context(), prepare_media(source, spool, 11, "voice:wav", second_receiver, clock),
        platform::asio::use_future);
    // Both permits must be taken before the third call, or that call could get one and run the
    // 60-second script itself. The two conversions run on the runtime's own threads while this one
    // waits.
    while (preparation_permits().available() != 0) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(prepare("video:mov").error(), PreparationError::Capacity);
    // A permit is taken before the script has had time to write its process id, so the test gives
    // it a moment.
    std::this_thread::sleep_for(200ms);
    // Both scripts write the same file, so this is the id of whichever wrote last. That is enough,
    // since it is checked only after both have been cancelled.
    const int pid = recorded_pid();
    first_sender.fire();
    // Five seconds is far less than the script's sleep of 60, so being ready in time means it was
    // killed and did not simply finish.
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(first.get().error(), PreparationError::Cancelled);
    {
        // Dropping the sender fires the receiver too.
        auto dropped = std::move(second_sender);
    }
    ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(second.get().error(), PreparationError::Cancelled);
    EXPECT_FALSE(testing::process_exists(pid));
    // Cancelled runs must give their permits back, or later conversions in this process would be
    // refused for lack of capacity.
    EXPECT_EQ(preparation_permits().available(), preparation_permit_count);
}

TEST_F(MediaPreparationTest, ConversionsRunOutOfTimeOnTheGivenClock) {
    stand_in("sleep 60");
    // Time moves only when the test says so, which lets a limit of ten minutes be tested in
    // moments.
    testing::ManualClock manual;
    for (const auto& [key, limit, error] : {std::tuple{"video:mov", 600s, PreparationError::Video},
                                            std::tuple{"image:mov", 60s, PreparationError::Image}}) {
        auto [sender, receiver] = platform::make_one_shot_cancel();
        auto running = platform::asio::co_spawn(runtime.io_context(),
                                                prepare_media(source, spool, 11, key, receiver, manual),
                                                platform::asio::use_future);
        // Both conditions are needed: the script must be running, and the conversion must already
        // be waiting on the clock. Moving the time earlier would shift the start of the limit
        // along with it.
        while (!std::filesystem::exists(folder / "pid") || !manual.next_wait()) {
            std::this_thread::sleep_for(5ms);
        }
        // This stops one second short of the limit, at 599 seconds for video and 59 for an image.
        // The short real wait that follows shows that nothing has ended yet.
        manual.advance(limit - 1s);
        EXPECT_EQ(running.wait_for(300ms), std::future_status::timeout) << key;
        manual.advance(1s);
        ASSERT_EQ(running.wait_for(5s), std::future_status::ready) << key;
        EXPECT_EQ(running.get().error(), error) << key;
        EXPECT_FALSE(testing::process_exists(recorded_pid())) << key;
        // The loop's wait looks for this file, so a leftover would let the next round go on before
        // its own script has started.
        std::filesystem::remove(folder / "pid");
    }
}

TEST(PreparationFailureResponseTest, EachKindHasItsStatusAndCode) {
    const struct {
        PreparationError error;
        std::uint16_t status;
        const char* body;
    } cases[] = {
        {PreparationError::Size, 413, R"({"code":"size"})"},
        {PreparationError::Capacity, 429, R"({"code":"capacity"})"},
        {PreparationError::Ffmpeg, 503, R"({"code":"ffmpeg"})"},
        {PreparationError::Image, 400, R"({"code":"image"})"},
        {PreparationError::Video, 400, R"({"code":"video"})"},
        {PreparationError::Io, 400, R"({"code":"io"})"},
    };
    for (const auto& entry : cases) {
        // Comparing the whole response also fixes the part between status and body as empty.
        EXPECT_EQ(preparation_failure_response(entry.error), (RelayResponse{entry.status, {}, entry.body}));
    }
}

// Debian's ffmpeg 5.1, on clips it makes itself.
class RealFfmpegTest : public MediaPreparationTest {
protected:
    void SetUp() override {
        MediaPreparationTest::SetUp();
        if (testing::command_status("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        std::filesystem::remove(bin / "ffmpeg");
    }
    // Each clip overwrites the last at the same source path. The arguments must name the format
    // with -f, since that path has no extension to tell it from. A failed assertion here ends only
    // this helper, not the test that called it.
    void make_clip(const std::string& arguments) const {
        ASSERT_EQ(testing::command_status("ffmpeg -v error -y " + arguments + " '" + source.string() + "'"),
                  0);
    }
    // Prints bare values, one line per stream, separated by commas. The line end stays in the
    // result, so expected texts end with one too.
    static std::string probe(const std::filesystem::path& file, const std::string& entries) {
        return testing::command_output("ffprobe -v error " + entries + " -of csv=p=0 '" + file.string() +
                                       "'");
    }
    // Real clips differ in length, so their true size is passed instead of the default of 11.
    std::uint64_t source_size() const { return std::filesystem::file_size(source); }
};

TEST_F(RealFfmpegTest, VideoBecomesH264WithinTheSizeLimitWithItsIndexFirst) {
    const struct {
        std::string size;
        std::string expected;
    } cases[] = {{"4000x3000", "h264,2880,2160,yuv420p\n"}, {"1080x1920", "h264,1080,1920,yuv420p\n"}};
    for (const auto& entry : cases) {
        // The source is motion JPEG, so finding h264 in the result proves that the video was
        // encoded again and not copied.
        make_clip("-f lavfi -i testsrc2=s=" + entry.size + ":r=2 -t 1 -c:v mjpeg -f mov");
        const Prepared prepared = prepare("video:mov", source_size());
        ASSERT_TRUE(prepared) << entry.size << " " << static_cast<int>(prepared.error());
        EXPECT_EQ(prepared->content_type, "video/mp4");
        EXPECT_EQ(
            probe(prepared->path, "-select_streams v:0 -show_entries stream=codec_name,width,height,pix_fmt"),
            entry.expected);
        // Tags of the file as a whole are read separately from those of its streams, because the
        // container is where ffmpeg would normally write its own name.
        const std::string file_tags = testing::command_output(
            "ffprobe -v error -show_entries format_tags -of "
            "default=nw=1 '" +
            prepared->path.string() + "'");
        EXPECT_EQ(file_tags.find("encoder"), std::string::npos) << file_tags;
        const std::string bytes = testing::read_file(prepared->path);
        ASSERT_NE(bytes.find("moov"), std::string::npos);
        // With the index before the media data, a player can start before the whole file has
        // arrived.
        EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << entry.size;
    }
}

TEST_F(RealFfmpegTest, VoiceGetsABlackStillAndImagesNeedVersionEight) {
    make_clip("-f lavfi -i sine=f=440:d=1 -f wav");
    const Prepared voice = prepare("voice:wav", source_size());
    ASSERT_TRUE(voice) << static_cast<int>(voice.error());
    // ffprobe prints fields in its own order, not the order asked for, so the codec name comes
    // first. The sound stream has no width or height and gives a shorter line.
    EXPECT_EQ(probe(voice->path, "-show_entries stream=codec_type,codec_name,width,height"),
              "h264,video,16,16\naac,audio\n");
    // The still is black: even its brightest pixel is at the bottom of the limited range.
    const std::string brightest = testing::command_output(
        "ffmpeg -v error -i '" + voice->path.string() +
        "' -frames:v 1 -vf signalstats,metadata=print:key=lavfi.signalstats.YMAX:file=- -f null - | "
        "grep -o 'YMAX=[0-9]*' | cut -d= -f2");
    // An empty text would make the number conversion throw, so the test stops here with a clearer
    // failure.
    ASSERT_FALSE(brightest.empty());
    // Black is 16 in the limited range; one step more is allowed for rounding in the encoder.
    EXPECT_LE(std::stoi(brightest), 17);

    make_clip("-f lavfi -i testsrc=s=64x48 -frames:v 1 -c:v png -f mov");
    // The installed version is below 8, so the image is refused before its content matters. The
    // same clip converts further down, once a script claims version 8.
    EXPECT_EQ(prepare("image:mov", source_size()).error(), PreparationError::Ffmpeg);
    // A stand-in that claims version 8 and otherwise is the real ffmpeg.
    const std::string real = testing::command_output("command -v ffmpeg");
    // The real path has to be looked up before this file is written; afterwards the search would
    // find the script, which would then start itself again and again. The path's last character is
    // cut off because the command's output ends with a line end.
    testing::write_file(bin / "ffmpeg",
                        "#!/bin/sh\nif [ \"$1\" = -version ]; then echo 'ffmpeg version 8.0'; exit 0; fi\n"
                        "exec '" +
                            real.substr(0, real.size() - 1) + "' \"$@\"\n");
    std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
    const Prepared image = prepare("image:mov", source_size());
    ASSERT_TRUE(image) << static_cast<int>(image.error());
    EXPECT_EQ(image->content_type, "image/jpeg");
    // These three bytes open a JPEG file, so the content is checked as well as the declared type.
    EXPECT_TRUE(testing::read_file(image->path).starts_with("\xff\xd8\xff"));
    // A 64 by 48 picture keeps its size, as images get no scaling arguments.
    EXPECT_EQ(probe(image->path, "-show_entries stream=codec_name,width,height"), "mjpeg,64,48\n");
}

TEST_F(RealFfmpegTest, AVoiceRecordingsPictureEndsWithItsSound) {
    const struct {
        std::string key;
        std::string clip;
        double seconds;
    } cases[] = {
        {"voice:wav", "-f lavfi -i sine=f=440:d=3 -f wav", 3},
        {"voice:flac", "-f lavfi -i anullsrc=r=44100:cl=mono:d=30 -f flac", 30},
    };
    for (const auto& entry : cases) {
        make_clip(entry.clip);
        const Prepared voice = prepare(entry.key, source_size());
        ASSERT_TRUE(voice) << entry.key << " " << static_cast<int>(voice.error());
        // The length of the file alone could hide a picture that runs on or stops early, so both
        // streams are measured as well.
        const struct {
            const char* what;
            std::string entries;
        } measured[] = {
            {"the file", "-show_entries format=duration"},
            {"the picture", "-select_streams v:0 -show_entries stream=duration"},
            {"the sound", "-select_streams a:0 -show_entries stream=duration"},
        };
        for (const auto& each : measured) {
            const std::string duration = probe(voice->path, each.entries);
            ASSERT_FALSE(duration.empty()) << entry.key << " " << each.what;
            // The picture runs at 5 frames a second, so half a second allows it to miss the end of
            // the sound by about two frames.
            EXPECT_NEAR(std::stod(duration), entry.seconds, 0.5) << entry.key << " " << each.what;
        }
    }
}

}  // namespace
}  // namespace zuvo::app::relay::media::preparation_tests
