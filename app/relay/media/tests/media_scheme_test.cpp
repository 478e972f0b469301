// The "zuvo-media" handler with requests as a web view makes them and a responder that keeps
// the one answer: every refusal, the 4 MiB window and the origin it echoes.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/relay/media/media_protocol_request.hpp"
#include "app/relay/media/media_scheme.hpp"
#include "core/crypto/keys.hpp"
#include "core/url/percent_encoding.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/relay/relay_media_store.hpp"

namespace zuvo::app::relay::media {
namespace {

using namespace std::chrono_literals;
namespace shell = platform::shell;

constexpr std::string_view app_page = "local://localhost/index.html";

class KeptAnswer final : public shell::SchemeResponder {
public:
    void respond(shell::SchemeAnswer answer) override { m_answer.set_value(std::move(answer)); }
    std::future<shell::SchemeAnswer> answer() { return m_answer.get_future(); }

private:
    std::promise<shell::SchemeAnswer> m_answer;
};

std::string header_of(const shell::SchemeAnswer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers) {
        if (key == name) {
            return value;
        }
    }
    return "<none>";
}

// The scheme URL of a relay address: the address as one percent-encoded path segment.
std::string scheme_url(std::string_view address) {
    std::string encoded;
    url::append_percent_encoded(encoded, address, url::EncodeSet::Userinfo);
    return "zuvo-media://localhost/" + encoded;
}

class MediaSchemeTest : public ::testing::Test {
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
        handler = zuvo_media_protocol_handler(
            runtime.executor(), [signer = signer] { return signer; }, *client,
            std::make_shared<MediaStores>(std::make_shared<platform::SteadyClock>(),
                                          runtime.blocking_pool()));
        bytes = testing::patterned_bytes(5 * 1'048'576 + 321);
        auto image = testing::stored_media(bytes, "image/jpeg");
        name = testing::media_file_name("picture", "jpg");
        store->add(name, image);
        auto huge = testing::stored_media("tiny", "image/jpeg");
        huge.announced_size = 150ull * 1'048'576;
        huge_name = testing::media_file_name("huge", "jpg");
        store->add(huge_name, huge);
    }

    // Answers still streaming wait on connections the relay holds open. Closing the relay ends
    // them, and the runtime then lets them finish while the client they use is still here.
    void TearDown() override {
        relay.reset();
        runtime.stop();
    }

    shell::SchemeAnswer ask(std::string uri, std::optional<std::string> range = std::nullopt,
                            std::string method = "GET",
                            std::optional<std::string> page = std::string(app_page)) {
        shell::SchemeRequest request;
        request.method = std::move(method);
        request.uri = std::move(uri);
        if (range) {
            request.headers.emplace("Range", *range);
        }
        request.webview_label = "main";
        request.webview_url = std::move(page);
        auto responder = std::make_shared<KeptAnswer>();
        auto answer = responder->answer();
        handler->handle(std::move(request), std::move(responder));
        EXPECT_EQ(answer.wait_for(30s), std::future_status::ready);
        return answer.get();
    }

    std::string media(std::string_view file) { return relay->url("/media/" + std::string(file)); }

    std::unique_ptr<testing::TestRelay> relay;
    std::unique_ptr<testing::RelayMediaStore> store;
    std::unique_ptr<RelayHttpClient> client;
    std::shared_ptr<testing::KeySigner> signer = std::make_shared<testing::KeySigner>();
    platform::Runtime runtime;
    std::shared_ptr<shell::SchemeHandler> handler;
    std::string bytes;
    std::string name;
    std::string huge_name;
};

TEST_F(MediaSchemeTest, RefusalsAreBareStatusesInTheirOrder) {
    std::string upper = name;
    for (std::size_t index = 0; index < 64; ++index) {
        upper[index] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[index])));
    }
    std::string plain_http = media(name);
    plain_http.replace(0, 5, "http");
    const struct {
        std::string label;
        std::string uri;
        std::optional<std::string> range;
        std::string method;
        std::uint16_t status;
    } cases[] = {
        {"HEAD", scheme_url(media(name)), std::nullopt, "HEAD", 405},
        {"OPTIONS before a bad path", "zuvo-media://localhost/%FF", std::nullopt, "OPTIONS", 405},
        {"a lone encoded 0xFF", "zuvo-media://localhost/%FF", std::nullopt, "GET", 400},
        {"upper-case digest", scheme_url(media(upper)), std::nullopt, "GET", 403},
        {"plain http", scheme_url(plain_http), std::nullopt, "GET", 403},
        {"a query", scheme_url(media(name) + "?size=2"), std::nullopt, "GET", 403},
        {"nothing after the host", "zuvo-media://localhost", std::nullopt, "GET", 403},
        {"a bad address before a bad range", "zuvo-media://localhost/x", "bytes=-5", "GET", 403},
        {"a suffix", scheme_url(media(name)), "bytes=-500", "GET", 416},
        {"a list", scheme_url(media(name)), "bytes=0-1,5-9", "GET", 416},
        {"non-ASCII", scheme_url(media(name)), "bytes=0-\xC3\xA9", "GET", 416},
        {"reversed", scheme_url(media(name)), "bytes=9-3", "GET", 416},
        {"another unit", scheme_url(media(name)), "items=0-3", "GET", 416},
        {"past the last window start", scheme_url(media(name)), "bytes=18446744073705357313-", "GET", 416},
        {"at the end of the file", scheme_url(media(name)), "bytes=" + std::to_string(bytes.size()) + "-",
         "GET", 416},
        {"a file the relay does not have", scheme_url(media(testing::media_file_name("gone"))), std::nullopt,
         "GET", 404},
        {"150 MiB without Range", scheme_url(media(huge_name)), std::nullopt, "GET", 413},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        const shell::SchemeAnswer answer = ask(entry.uri, entry.range, entry.method);
        EXPECT_EQ(answer.status, entry.status);
        EXPECT_TRUE(answer.body.empty());
        EXPECT_EQ(answer.headers, (std::vector<std::pair<std::string, std::string>>{
                                      {"Access-Control-Allow-Origin", "local://localhost"}}));
    }
}

TEST_F(MediaSchemeTest, RangesAreWindowsOfAtMostFourMebibytesAndWholeFilesComeWhole) {
    const shell::SchemeAnswer open_ended = ask(scheme_url(media(name)), "bytes=0-");
    EXPECT_EQ(open_ended.status, 206);
    EXPECT_EQ(open_ended.body.size(), 4'194'304u);
    EXPECT_EQ(open_ended.body, bytes.substr(0, 4'194'304));
    EXPECT_EQ(header_of(open_ended, "Content-Range"), "bytes 0-4194303/" + std::to_string(bytes.size()));
    EXPECT_EQ(header_of(open_ended, "Content-Type"), "image/jpeg");
    EXPECT_EQ(header_of(open_ended, "Access-Control-Allow-Origin"), "local://localhost");

    const shell::SchemeAnswer hundred = ask(scheme_url(media(name)), "bytes=+5000000-5000099");
    EXPECT_EQ(hundred.status, 206);
    EXPECT_EQ(hundred.body, bytes.substr(5'000'000, 100));

    const shell::SchemeAnswer whole = ask(scheme_url(media(name)));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, bytes);
    EXPECT_EQ(header_of(whole, "Content-Range"), "<none>");
    // Every relay request was an aligned block but the one whole file.
    for (const std::string& range : store->ranges_asked()) {
        if (!range.empty()) {
            const std::uint64_t first = std::stoull(range.substr(6));
            EXPECT_EQ(first % 1'048'576, 0u) << range;
            EXPECT_EQ(range, "bytes=" + std::to_string(first) + "-" + std::to_string(first + 1'048'575));
        }
    }
    EXPECT_TRUE(store->refusals().empty());
}

TEST_F(MediaSchemeTest, OnlyTheApplicationsPagesAreServed) {
    for (const std::optional<std::string>& page :
         {std::optional<std::string>("https://example.com/"),
          std::optional<std::string>("http://local.localhost/"), std::optional<std::string>()}) {
        const shell::SchemeAnswer answer = ask(scheme_url(media(name)), "bytes=0-9", "GET", page);
        EXPECT_EQ(answer.status, 403);
        EXPECT_TRUE(answer.headers.empty());
        EXPECT_TRUE(answer.body.empty());
    }
    EXPECT_TRUE(store->ranges_asked().empty());
}

TEST_F(MediaSchemeTest, OnlyAFewWholeFilesAreHeldAtOnceAndTheRestWait) {
    const std::string held_name = testing::media_file_name("held picture", "png");
    store->add(held_name, testing::stored_media(testing::patterned_bytes(200'000), "image/png",
                                                testing::MediaServing::HoldWhole, 1000));
    std::vector<std::future<shell::SchemeAnswer>> answers;
    for (std::size_t index = 0; index <= whole_media_answers_at_once; ++index) {
        shell::SchemeRequest request;
        request.method = "GET";
        request.uri = scheme_url(media(held_name));
        request.webview_url = std::string(app_page);
        auto responder = std::make_shared<KeptAnswer>();
        answers.push_back(responder->answer());
        handler->handle(std::move(request), std::move(responder));
    }
    EXPECT_EQ(relay->wait_for_requests(whole_media_answers_at_once, 10s).size(), whole_media_answers_at_once);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(relay->requests().size(), whole_media_answers_at_once);
    relay->release_held_replies();
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(answer.get().status, 200);
    }
    EXPECT_EQ(relay->requests().size(), whole_media_answers_at_once + 1);
}

TEST(MediaProtocolRequestTest, AWindowIsCutToFourMebibytesAndTheSchemeAndQueryAreIgnored) {
    const std::string address = "https%3A%2F%2Frelay.example%2Fmedia%2F" + std::string(64, 'a') + ".mp4";
    const auto parsed = parse_media_protocol_request("GET", "http://zuvo-media.localhost/" + address + "?v=1",
                                                     "bytes=100-99999999");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->url.href(), "https://relay.example/media/" + std::string(64, 'a') + ".mp4");
    EXPECT_EQ(parsed->window, (MediaWindow{100, 100 + 4'194'303}));
    EXPECT_EQ(parse_media_protocol_request("GET", "zuvo-media://localhost/" + address, "bytes=7-7")->window,
              (MediaWindow{7, 7}));
    EXPECT_EQ(parse_media_protocol_request("GET", "zuvo-media://localhost/" + address,
                                           "bytes=18446744073705357312-")
                  ->window,
              (MediaWindow{18'446'744'073'705'357'312ull, UINT64_MAX}));
    EXPECT_FALSE(
        parse_media_protocol_request("GET", "zuvo-media://localhost/" + address, std::nullopt)->window);
    EXPECT_EQ(parse_media_protocol_request("GET", "no-slash", std::nullopt),
              std::unexpected(std::uint16_t{400}));
}

}  // namespace
}  // namespace zuvo::app::relay::media
