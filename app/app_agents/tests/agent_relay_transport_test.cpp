/*
 * Exercises the agent's HTTP path from the shared client up to a finished upload, against the
 * loopback relay. The first test needs no relay and starts several threads to show that one client
 * is made and shared. The others queue a scripted reply, run a coroutine on the runtime's
 * executor, block until it ends, and compare the value or the error text. For uploads they also
 * read back the request as the relay recorded it.
 */
#include "app/app_agents/agent_relay_transport.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "app/app_agents/tests/agent_relay_fixture.hpp"
#include "core/crypto/hashing.hpp"
#include "core/text/base64.hpp"
#include "platform/net/streamed_http_answer.hpp"

namespace zuvo::app::app_agents {
namespace {

using Json = nlohmann::json;
using zuvo::testing::ScriptedReply;

TEST(AgentClient, TheFirstUsersAtOnceMakeOneClient) {
    // Atomic because, if creation were not guarded, several threads would run the factory at the
    // same time.
    std::atomic<int> made{0};
    AgentHttpClient client([&made] {
        ++made;
        // Keeps the first creation open for 100 ms, long enough for the other seven threads to ask
        // while it is still running. Without the pause they might find a finished client, and the
        // test would prove little.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return platform::net::HttpClient::create(agent_http_client_options());
    });
    constexpr int users = 8;
    // Releases the eight threads together, once the last of them has started.
    std::latch start(users);
    // Sized before the threads start, so each one writes an element of its own and no lock is
    // needed. The elements are read only after the joins.
    std::vector<std::shared_ptr<platform::net::HttpClient>> seen(users);
    std::vector<std::thread> threads;
    for (int index = 0; index < users; ++index) {
        threads.emplace_back([&, index] {
            start.arrive_and_wait();
            seen[index] = client.client().value();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(made.load(), 1);
    // The count alone would not show what the callers received, so the pointers are compared too,
    // and a null one fails.
    EXPECT_TRUE(std::ranges::all_of(seen, [&](const auto& one) { return one && one == seen.front(); }));
    const auto options = agent_http_client_options();
    EXPECT_EQ(options.connect_timeout, std::chrono::seconds(10));
    EXPECT_EQ(options.idle_connection_age, std::chrono::seconds(30));
}

class AgentUploads : public AgentRelayTest {
protected:
    std::expected<Json, std::string> upload(std::string bytes, std::string type) {
        const auto key = agent_controller::secret::parse_agent_secret(
                             text::hex_encode(agent_secret().bytes()), agent_pubkey())
                             .value();
        // The coroutine may refer to the client, the membership and the key, which stay alive
        // because get() blocks until it has finished. For the same reason upload() must be called
        // from the test's thread: a thread that the executor needs would wait for itself.
        auto work = upload_agent_file(*client, membership, key, std::move(bytes), std::move(type));
        return boost::asio::co_spawn(m_runtime.executor(), std::move(work), boost::asio::use_future).get();
    }
};

TEST_F(AgentUploads, AFileIsPutWithItsDigestAndTheAgentsUploadAuthorization) {
    // Removes the accepting responder from SetUp, since the reply comes from the queue here.
    relay->set_responder(nullptr);
    relay->enqueue(ScriptedReply::with_body(201, R"("https://media.example/x")"));
    // The first byte, 0x89, cannot start a UTF-8 character, so the comparison of bodies below also
    // shows that the file is sent as raw bytes.
    const std::string bytes = "\x89PNG bytes";
    EXPECT_EQ(upload(bytes, "image/png"), Json("https://media.example/x"));
    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/upload");
    EXPECT_EQ(request.body, bytes);
    EXPECT_EQ(request.header("Content-Type"), "image/png");
    const std::string digest = text::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    EXPECT_EQ(request.header("X-SHA-256"), digest);
    EXPECT_EQ(request.header("x-auth-tag"), membership.auth);
    const std::string authorization = request.header("Authorization").value_or("");
    ASSERT_TRUE(authorization.starts_with("Nostr "));
    const std::string token = authorization.substr(6);
    // The token uses the URL-safe alphabet without padding, so none of these three characters may
    // occur in it.
    EXPECT_EQ(token.find_first_of("=+/"), std::string::npos);
    const auto decoded =
        text::base64_decode(token, text::Base64Alphabet::UrlSafe, text::Base64Padding::Unpadded);
    ASSERT_TRUE(decoded.has_value());
    const Json event = Json::parse(std::string(decoded->begin(), decoded->end()));
    EXPECT_EQ(event["kind"], 24242);
    EXPECT_EQ(event["pubkey"], agent_pubkey());
    // Json({"x", digest}) is an array of two strings, not an object. The tag ties the
    // authorization to this file, as it carries the same digest as the X-SHA-256 header.
    EXPECT_EQ(event["tags"][1], Json({"x", digest}));
}

TEST_F(AgentUploads, AnUploadAnswerIsAReceiptOrARefusal) {
    relay->set_responder(nullptr);
    const std::string message(400, 'm');
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::expected<Json, std::string> answer;
    };
    // The size is judged before the status: 65,537 bytes with status 500 give the size error,
    // while 1 and 65,535 spaces make 65,536 bytes and are read as the number 1. A refusal carries
    // at most 300 characters of the relay's message. The redirect is reported as a refusal and not
    // followed. The last case ends through the short limits of the fixture.
    const Case cases[] = {
        {"a receipt", ScriptedReply::with_body(200, R"( {"url":"u"} )"), Json{{"url", "u"}}},
        {"not one value", ScriptedReply::with_body(200, "done"),
         std::unexpected(std::string("Invalid upload receipt"))},
        {"too large to take", ScriptedReply::with_body(413, R"({"message":")" + message + R"("})"),
         std::unexpected("The zuvo refused the upload: " + message.substr(0, 300))},
        {"a redirect", ScriptedReply::redirect(302, "/elsewhere"),
         std::unexpected(std::string("The zuvo refused the upload: status 302"))},
        {"an answer over 64 KiB", ScriptedReply::with_body(500, std::string(65'537, ' ')),
         std::unexpected(std::string("Agent response is too large"))},
        {"exactly 64 KiB", ScriptedReply::with_body(200, "1" + std::string(65'535, ' ')), Json(1)},
        {"no answer", ScriptedReply::never_answer(),
         std::unexpected(std::string("Agent upload unconfirmed"))},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // One reply is queued for one upload, so a case cannot take the reply of the next.
        relay->enqueue(entry.reply);
        EXPECT_EQ(upload("file", "text/plain"), entry.answer);
    }
}

// Reads one GET answer of the relay with read_agent_response.
boost::asio::awaitable<std::expected<std::string, std::string>> read_answer(
    std::shared_ptr<platform::net::HttpClient> http, std::string url, std::size_t limit) {
    // The pointer and the address are taken by value because the coroutine starts to run only
    // after the call has returned; they then live in its frame.
    auto opening =
        platform::net::open_streamed_answer(std::move(http), {"GET", std::move(url), {}, std::nullopt});
    auto opened = co_await std::move(opening);
    if (!opened) {
        co_return std::unexpected(std::string("no head"));
    }
    // Reads from the opened answer by reference, so that answer has to stay in this frame until
    // the reading ends.
    auto reading = read_agent_response(**opened, limit);
    co_return co_await std::move(reading);
}

TEST_F(AgentUploads, AnAnswerIsReadUpToItsLimit) {
    relay->set_responder(nullptr);
    const std::string body(100, 'b');
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::expected<std::string, std::string> answer;
    };
    // The limit is 100 bytes. A chunked answer does not announce its length, so byte 101 is
    // noticed only while reading; the 404 body announces 101 from the start. A connection that
    // breaks gives an error and not the part that had arrived.
    const Case cases[] = {
        {"exactly the limit", ScriptedReply::chunked(200, body, 30), body},
        {"a byte more", ScriptedReply::chunked(200, body + "b", 30),
         std::unexpected(std::string("Agent response is too large"))},
        {"announced too long", ScriptedReply::with_body(404, body + "b"),
         std::unexpected(std::string("Agent response is too large"))},
        {"cut off", ScriptedReply::cut_midway(body, 10),
         std::unexpected(std::string("Agent request failed"))},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        relay->enqueue(entry.reply);
        auto work = read_answer(client->client().value(), relay->url("/media/x"), body.size());
        EXPECT_EQ(boost::asio::co_spawn(m_runtime.executor(), std::move(work), boost::asio::use_future).get(),
                  entry.answer);
    }
}

}  // namespace
}  // namespace zuvo::app::app_agents
