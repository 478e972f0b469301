// The loopback media stream server over real sockets, in front of the test relay's media store:
// the request checks byte for byte, ranged and whole answers, the head limits, the connection
// limit, the shutdown, and the spool reader an abandoned answer gives back.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "app/relay/media/media_stream_server.hpp"
#include "core/crypto/keys.hpp"
#include "core/url/percent_encoding.hpp"
#include "platform/net/http_reason_phrase.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/ipc_session.hpp"
#include "testing/manual_clock.hpp"
#include "testing/raw_loopback_client.hpp"
#include "testing/relay/relay_media_store.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::relay::media {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t video_size = 5'000'000;
const std::regex base_url_form("^http://127\\.0\\.0\\.1:([0-9]+)/([A-Za-z0-9_-]{43})/$");

std::string status_only(std::string_view line) {
    return "HTTP/1.1 " + std::string(line) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string head_of(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n\r\n") + 4);
}

std::string stream_target_encoded(std::string_view address) {
    std::string text;
    url::append_percent_encoded(text, address, url::EncodeSet::Userinfo);
    return text;
}

class MediaStreamServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = testing::TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        store = std::make_unique<testing::RelayMediaStore>(
            "127.0.0.1:" + std::to_string(relay->port()),
            *crypto::public_key_hex(testing::KeySigner::secret_key()));
        relay->set_responder(store->responder());
        client = testing::client_for(*relay);
        video = testing::patterned_bytes(video_size);
        video_name = testing::media_file_name("stream video", "mp4");
        store->add(video_name, testing::stored_media(video, "video/mp4"));
        auto server_started = start_media_stream_server(
            runtime.executor(), {{std::make_shared<testing::KeySigner>(), client.get()}, stores, clock});
        ASSERT_TRUE(server_started) << server_started.error().message();
        server = std::move(*server_started);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(server->base_url(), parts, base_url_form)) << server->base_url();
        port = static_cast<std::uint16_t>(std::stoi(parts[1]));
        token = parts[2];
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string media(std::string_view name) const { return relay->url("/media/" + std::string(name)); }
    std::string target(std::string_view name) const {
        return "/" + token + "/" + stream_target_encoded(media(name));
    }
    // A request the server accepts, with `extra` header lines before the blank line.
    std::string request(std::string_view name, std::string extra = "", std::string method = "GET") const {
        return method + " " + target(name) + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n";
    }
    std::string exchange(std::string_view bytes) const { return testing::raw_loopback_exchange(port, bytes); }
    MediaSpools& spools() { return *stores->sources({}).spools; }

    std::unique_ptr<testing::TestRelay> relay;
    std::unique_ptr<testing::RelayMediaStore> store;
    std::unique_ptr<RelayHttpClient> client;
    platform::Runtime runtime;
    std::shared_ptr<MediaStores> stores =
        std::make_shared<MediaStores>(std::make_shared<platform::SteadyClock>(), runtime.blocking_pool());
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    std::shared_ptr<MediaStreamServer> server;
    std::uint16_t port = 0;
    std::string token;
    std::string video;
    std::string video_name;
};

TEST(HttpReasonPhraseTest, OlderWordingAndNothingForCodesWithoutAPhrase) {
    EXPECT_EQ(platform::net::registered_reason_phrase(413), "Payload Too Large");
    EXPECT_EQ(platform::net::registered_reason_phrase(203), "Non Authoritative Information");
    EXPECT_EQ(platform::net::registered_reason_phrase(416), "Range Not Satisfiable");
    EXPECT_EQ(platform::net::registered_reason_phrase(299), "");
    EXPECT_EQ(platform::net::registered_reason_phrase(0), "");
    EXPECT_EQ(platform::net::registered_reason_phrase(1000), "");
}

TEST_F(MediaStreamServerTest, EachServerHasATokenOfItsOwn) {
    auto other = start_media_stream_server(
        runtime.executor(), {{std::make_shared<testing::KeySigner>(), client.get()}, stores, clock});
    ASSERT_TRUE(other);
    EXPECT_TRUE(std::regex_match((*other)->base_url(), base_url_form));
    EXPECT_NE((*other)->base_url(), server->base_url());
    std::string wrong_case = token;
    for (char& character : wrong_case) {
        character =
            static_cast<char>(std::islower(character) ? std::toupper(character) : std::tolower(character));
    }
    EXPECT_EQ(exchange("GET /" + wrong_case + "/" + stream_target_encoded(media(video_name)) +
                       " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"),
              status_only("404 Not Found"));
}

TEST_F(MediaStreamServerTest, RefusedRequestsGetOnlyTheirStatusInTheOrderOfTheChecks) {
    const std::string good = target(video_name);
    const std::string host_line = "Host: " + host() + "\r\n";
    const struct {
        std::string label;
        std::string head;
        std::string_view answer;
    } cases[] = {
        {"HTTP/1.0", "GET " + good + " HTTP/1.0\r\n" + host_line, "400 Bad Request"},
        {"a double space", "GET  " + good + " HTTP/1.1\r\n" + host_line, "400 Bad Request"},
        {"a trailing space", "GET " + good + " HTTP/1.1 \r\n" + host_line, "400 Bad Request"},
        {"not UTF-8", "GET " + good + "\xFF HTTP/1.1\r\n" + host_line, "400 Bad Request"},
        {"lower-case get", "get " + good + " HTTP/1.1\r\n" + host_line, "405 Method Not Allowed"},
        {"POST", "POST " + good + " HTTP/1.1\r\n" + host_line, "405 Method Not Allowed"},
        {"two Host lines", "GET " + good + " HTTP/1.1\r\n" + host_line + host_line, "400 Bad Request"},
        {"Content-Length 00", "GET " + good + " HTTP/1.1\r\n" + host_line + "Content-Length: 00\r\n",
         "400 Bad Request"},
        {"Content-Length 5", "GET " + good + " HTTP/1.1\r\n" + host_line + "content-length: 5\r\n",
         "400 Bad Request"},
        {"Transfer-Encoding", "GET " + good + " HTTP/1.1\r\n" + host_line + "Transfer-Encoding: identity\r\n",
         "400 Bad Request"},
        {"a folded line", "GET " + good + " HTTP/1.1\r\n" + host_line + " folded: value\r\n",
         "400 Bad Request"},
        {"a space before the colon", "GET " + good + " HTTP/1.1\r\n" + host_line + "X-Name : value\r\n",
         "400 Bad Request"},
        {"a line without colon", "GET " + good + " HTTP/1.1\r\n" + host_line + "nonsense\r\n",
         "400 Bad Request"},
        {"a bad line before a bad origin",
         "GET " + good + " HTTP/1.1\r\n: empty\r\nOrigin: https://a.example\r\n", "400 Bad Request"},
        {"another origin", "GET " + good + " HTTP/1.1\r\n" + host_line + "Origin: https://a.example\r\n",
         "403 Forbidden"},
        {"no Host", "GET " + good + " HTTP/1.1\r\nAccept: */*\r\n", "403 Forbidden"},
        {"the loopback host by name",
         "GET " + good + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n", "403 Forbidden"},
        {"a target without slash", "GET * HTTP/1.1\r\n" + host_line, "400 Bad Request"},
        {"only a slash", "GET / HTTP/1.1\r\n" + host_line, "404 Not Found"},
        {"the token without slash", "GET /" + token + " HTTP/1.1\r\n" + host_line, "404 Not Found"},
        {"a shorter token",
         "GET /" + token.substr(1) + "/" + stream_target_encoded(media(video_name)) + " HTTP/1.1\r\n" +
             host_line,
         "404 Not Found"},
        {"an empty media part", "GET /" + token + "/ HTTP/1.1\r\n" + host_line, "403 Forbidden"},
        {"a media part of %FF", "GET /" + token + "/%FF HTTP/1.1\r\n" + host_line, "400 Bad Request"},
        {"plain http media",
         "GET /" + token + "/" + stream_target_encoded("http" + media(video_name).substr(5)) +
             " HTTP/1.1\r\n" + host_line,
         "403 Forbidden"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        EXPECT_EQ(exchange(entry.head + "\r\n"), status_only(entry.answer));
    }
    EXPECT_TRUE(store->ranges_asked().empty());
}

TEST_F(MediaStreamServerTest, TolerantHeaderFormsAreServed) {
    const std::string unencoded = "GET /" + token + "/" + media(video_name) + " HTTP/1.1\r\nhost:" + host() +
                                  "\r\nRange: bytes=0-0\r\n\r\n";
    const std::string answers[] = {
        exchange(
            request(video_name, "Origin: local://localhost\r\nContent-Length: 0\r\nRange: bytes=0-0\r\n")),
        exchange(request(video_name, "X-Anything:-)\r\nRange: \t bytes=0-0  \r\n")),
        exchange(unencoded),
    };
    for (const std::string& answer : answers) {
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 206 Partial Content\r\n")) << answer.substr(0, 200);
        EXPECT_EQ(answer.substr(answer.size() - 1), video.substr(0, 1));
    }
}

TEST_F(MediaStreamServerTest, ARangeIsAnsweredExactlyAndWholeFilesComeInWindows) {
    EXPECT_EQ(exchange(request(video_name, "Range: bytes=1048570-1048590\r\n")),
              "HTTP/1.1 206 Partial Content\r\n"
              "content-type: video/mp4\r\n"
              "accept-ranges: bytes\r\n"
              "cache-control: private, max-age=3600\r\n"
              "x-content-type-options: nosniff\r\n"
              "Content-Range: bytes 1048570-1048590/5000000\r\n"
              "Content-Length: 21\r\n"
              "Connection: close\r\n\r\n" +
                  video.substr(1'048'570, 21));
    const std::string head_only = exchange(request(video_name, "", "HEAD"));
    EXPECT_EQ(head_only,
              "HTTP/1.1 200 OK\r\ncontent-type: video/mp4\r\naccept-ranges: bytes\r\n"
              "cache-control: private, max-age=3600\r\nx-content-type-options: nosniff\r\n"
              "Content-Length: 5000000\r\nConnection: close\r\n\r\n");
    const std::string whole = exchange(request(video_name));
    EXPECT_EQ(whole, head_only + video);
    const std::vector<std::string> windows = {"bytes=0-1048575", "bytes=1048576-2097151",
                                              "bytes=2097152-3145727", "bytes=3145728-4194303",
                                              "bytes=4194304-5242879"};
    EXPECT_EQ(store->ranges_asked(), windows);
    EXPECT_EQ(exchange(request(video_name)), whole);
    EXPECT_EQ(store->ranges_asked(), windows);
    EXPECT_TRUE(store->refusals().empty());
}

TEST_F(MediaStreamServerTest, RangesAreResolvedAgainstTheFilesSize) {
    const struct {
        std::string range;
        std::string status_line;
        std::string content_range;
        std::size_t first;
        std::size_t length;
    } cases[] = {
        {"bytes=-100", "HTTP/1.1 206 Partial Content", "bytes 4999900-4999999/5000000", 4'999'900, 100},
        {"bytes=-6000000", "HTTP/1.1 206 Partial Content", "bytes 0-4999999/5000000", 0, video_size},
        {"bytes=4000000-99999999", "HTTP/1.1 206 Partial Content", "bytes 4000000-4999999/5000000", 4'000'000,
         1'000'000},
        {"bytes=4999999-", "HTTP/1.1 206 Partial Content", "bytes 4999999-4999999/5000000", 4'999'999, 1},
        {"bytes=9-3", "HTTP/1.1 200 OK", "", 0, video_size},
        {"items=0-3", "HTTP/1.1 200 OK", "", 0, video_size},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.range);
        const std::string answer = exchange(request(video_name, "Range: " + entry.range + "\r\n"));
        const std::string head = head_of(answer);
        EXPECT_TRUE(head.starts_with(entry.status_line + "\r\n")) << head;
        if (!entry.content_range.empty()) {
            EXPECT_NE(head.find("\r\nContent-Range: " + entry.content_range + "\r\n"), std::string::npos)
                << head;
        }
        EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(entry.length) + "\r\n"),
                  std::string::npos);
        EXPECT_TRUE(answer.substr(head.size()) == video.substr(entry.first, entry.length));
    }
    EXPECT_EQ(exchange(request(video_name, "Range: bytes=-0\r\n")),
              "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */5000000\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n");
}

TEST_F(MediaStreamServerTest, WholeAnswersPassThroughAndFailuresAreStatuses) {
    const std::string sound = testing::patterned_bytes(3000);
    const std::string sound_name = testing::media_file_name("stream sound", "wav");
    store->add(sound_name, testing::stored_media(sound, "audio/wav", testing::MediaServing::IgnoreRange));
    EXPECT_EQ(exchange(request(sound_name, "Range: bytes=10-20\r\n")),
              "HTTP/1.1 200 OK\r\ncontent-type: audio/wav\r\naccept-ranges: bytes\r\n"
              "cache-control: private, max-age=3600\r\nx-content-type-options: nosniff\r\n"
              "Content-Length: 3000\r\nConnection: close\r\n\r\n" +
                  sound);
    const std::string shifted_name = testing::media_file_name("shifted", "mp4");
    store->add(shifted_name,
               testing::stored_media(video, "video/mp4", testing::MediaServing::WrongContentRange));
    EXPECT_EQ(exchange(request(shifted_name)), status_only("502 Bad Gateway"));
    EXPECT_EQ(exchange(request(testing::media_file_name("missing", "mp4"))), status_only("404 Not Found"));
}

TEST_F(MediaStreamServerTest, TheHeadMustEndWithinItsLimitAndItsTime) {
    const auto padded_to = [this](std::size_t blank_line_at) {
        std::string head = request(video_name, "Range: bytes=0-0\r\nX-Pad: ");
        head.resize(head.size() - 2);
        head.append(blank_line_at - head.size(), 'p');
        return head + "\r\n\r\n";
    };
    EXPECT_TRUE(exchange(padded_to(8'188)).starts_with("HTTP/1.1 206 Partial Content\r\n"));
    auto refused = testing::RawLoopbackClient::connect(port);
    ASSERT_TRUE(refused);
    refused->send(padded_to(8'189));
    const auto nothing = refused->read_until_close(10s);
    EXPECT_TRUE(nothing.closed);
    EXPECT_EQ(nothing.bytes, "");

    const std::string pieces = request(video_name, "Range: bytes=0-0\r\n");
    auto slow = testing::RawLoopbackClient::connect(port);
    ASSERT_TRUE(slow);
    for (std::size_t offset = 0; offset < pieces.size(); offset += 7) {
        slow->send(pieces.substr(offset, 7));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(slow->read_until_close(10s).bytes.starts_with("HTTP/1.1 206"));

    auto stalled = testing::RawLoopbackClient::connect(port);
    ASSERT_TRUE(stalled);
    stalled->send("GET / HTTP/1.1\r\n");
    for (int tries = 0; tries < 500 && !clock->next_wait(); ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(clock->next_wait());
    clock->advance(stream_head_time_limit - 1ms);
    EXPECT_FALSE(stalled->read_until_close(200ms).closed);
    clock->advance(1ms);
    const auto timed_out = stalled->read_until_close(10s);
    EXPECT_TRUE(timed_out.closed);
    EXPECT_EQ(timed_out.bytes, "");
}

TEST_F(MediaStreamServerTest, AHalfCloseOrTooMuchAfterTheHeadAbandonsTheAnswer) {
    auto half_closed = testing::RawLoopbackClient::connect(port);
    ASSERT_TRUE(half_closed);
    half_closed->send(request(video_name));
    half_closed->shutdown_send();
    const auto cut = half_closed->read_until_close(10s);
    EXPECT_TRUE(cut.closed);
    EXPECT_LT(cut.bytes.size(), video_size);

    auto chatty = testing::RawLoopbackClient::connect(port);
    ASSERT_TRUE(chatty);
    chatty->send(request(video_name) + request(video_name));
    chatty->send(std::string(9'000, 'x'));
    const auto abandoned = chatty->read_until_close(10s);
    EXPECT_TRUE(abandoned.closed);
    EXPECT_LT(abandoned.bytes.size(), video_size);
    EXPECT_EQ(abandoned.bytes.find("HTTP/1.1", 1), std::string::npos);
}

TEST_F(MediaStreamServerTest, AThirtyThirdConnectionWaitsForOneOfTheOthersToEnd) {
    std::vector<testing::RawLoopbackClient> idle;
    for (std::size_t index = 0; index < stream_connections_at_once; ++index) {
        auto connected = testing::RawLoopbackClient::connect(port);
        ASSERT_TRUE(connected);
        idle.push_back(std::move(*connected));
    }
    auto waiting = testing::RawLoopbackClient::connect(port);
    ASSERT_TRUE(waiting);
    waiting->send("GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    EXPECT_EQ(waiting->read_until_close(500ms).bytes, "");
    idle.front().shutdown_send();
    EXPECT_EQ(waiting->read_until_close(10s).bytes, status_only("404 Not Found"));
}

TEST_F(MediaStreamServerTest, StoppingEndsAnswersInTheMiddle) {
    const std::string large = testing::patterned_bytes(24 * 1'048'576);
    const std::string large_name = testing::media_file_name("stream large", "mp4");
    store->add(large_name, testing::stored_media(large, "video/mp4"));
    auto reader = testing::RawLoopbackClient::connect(port);
    ASSERT_TRUE(reader);
    reader->send(request(large_name));
    // The client reads the head and then nothing, so the answer waits in a write.
    const auto started = reader->read_at_least(200, 10s);
    ASSERT_GE(started.bytes.size(), 200u);
    std::this_thread::sleep_for(500ms);
    server->stop();
    const auto rest = reader->read_until_close(20s);
    EXPECT_TRUE(rest.closed);
    EXPECT_LT(started.bytes.size() + rest.bytes.size(), large.size());
    EXPECT_TRUE(testing::RawLoopbackClient::connect(port).has_value() == false ||
                testing::raw_loopback_exchange(port, request(video_name)).empty());
}

TEST_F(MediaStreamServerTest, AnAbandonedAnswerStopsReadingTheSpool) {
    const std::string whole_video = testing::patterned_bytes(12 * 1'048'576);
    const std::string spooled_name = testing::media_file_name("spooled", "mp4");
    store->add(spooled_name,
               testing::stored_media(whole_video, "video/mp4", testing::MediaServing::IgnoreRange));
    auto reader = testing::RawLoopbackClient::connect(port);
    ASSERT_TRUE(reader);
    reader->send(request(spooled_name));
    ASSERT_GE(reader->read_at_least(200, 20s).bytes.size(), 200u);
    const auto url = *url::Url::parse(media(spooled_name));
    std::shared_ptr<MediaSpool> spool;
    for (int tries = 0; tries < 500 && !(spool = spools().find(url)); ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(spool);
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(spool->touch->readers(), 1u);
    *reader = std::move(*testing::RawLoopbackClient::connect(port));
    for (int tries = 0; tries < 500 && spool->touch->readers() != 0; ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(spool->touch->readers(), 0u);
}

TEST(MediaStreamBaseTest, TheHeadlessApplicationGivesTheSameBaseUrlOnEveryCall) {
    testing::TemporaryFolder folder;
    testing::IpcSession zuvo({"--ipc-stdio"}, testing::private_zuvo_environment(folder.path()));
    const auto first = zuvo.call(1, "media_stream_base");
    const auto second = zuvo.call(2, "media_stream_base");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->contains("ok")) << first->dump();
    const std::string base = (*first)["ok"].get<std::string>();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(base, parts, base_url_form)) << base;
    EXPECT_EQ((*second)["ok"], base);
    const auto port = static_cast<std::uint16_t>(std::stoi(parts[1]));
    EXPECT_EQ(testing::raw_loopback_exchange(
                  port, "GET /" + std::string(parts[2]) +
                            "/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::string(parts[1]) + "\r\n\r\n"),
              status_only("403 Forbidden"));
}

}  // namespace
}  // namespace zuvo::app::relay::media
