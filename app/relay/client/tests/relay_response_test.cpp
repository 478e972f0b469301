// Reading relay answers under their byte limits, against the loopback test relay.
#include <gtest/gtest.h>

#include "app/relay/client/relay_authenticated_request.hpp"
#include "testing/app/relay_fixture.hpp"

namespace zuvo::app::relay {
namespace {

using testing::KeySigner;
using testing::run_to_end;
using zuvo::testing::ScriptedReply;

// Sends every scripted answer through the signed request path, so the limits and header rules are
// tested as callers meet them and not on the reader alone.
class RelayResponseTest : public testing::RelayClientTest {
protected:
    // Queues the reply first, since the request is run to its end before this returns. `limit` is
    // the most body bytes the request accepts.
    std::expected<RelayResponse, std::string> answer(ScriptedReply reply, std::uint64_t limit) {
        relay->enqueue(std::move(reply));
        RelayRequest request{*url::Url::parse(relay->url("/query")), "POST", std::string("[{}]"),
                             std::make_shared<KeySigner>(),          limit,  RelayAuthorization::Signed};
        return run_to_end(relay_authenticated_request(*client, std::move(request)));
    }
};

TEST_F(RelayResponseTest, KeepsOnlyTheThreeHeadersWithRepresentableValues) {
    struct Case {
        const char* name;
        std::vector<zuvo::testing::HttpHeader> headers;
        std::map<std::string, std::string> kept;
    };
    // Names are stored in lower case and blanks around a value are dropped, but its inner text
    // keeps its capitals. A tab inside a value is allowed, other control bytes and bytes above
    // 0x7e are not. The first occurrence of a name decides alone: when it cannot be represented, a
    // later good value does not take its place.
    const std::vector<Case> cases = {
        {"none", {{"X-Other", "1"}, {"Date", "today"}}, {}},
        {"capitals and blanks",
         {{"CONTENT-TYPE", "  Application/JSON; charset=utf-8  "},
          {"Retry-After", "120"},
          {"Server-Timing", "db;dur=53"}},
         {{"content-type", "Application/JSON; charset=utf-8"},
          {"retry-after", "120"},
          {"server-timing", "db;dur=53"}}},
        {"byte above 0x7e",
         {{"Content-Type", "text/plain"}, {"Retry-After", "12\x80"}},
         {{"content-type", "text/plain"}}},
        {"control byte", {{"Server-Timing", "a\x01"}}, {}},
        {"tab inside", {{"Server-Timing", "a\tb"}}, {{"server-timing", "a\tb"}}},
        {"first value wins", {{"Retry-After", "1"}, {"retry-after", "2"}}, {{"retry-after", "1"}}},
        {"unrepresentable first value leaves none", {{"Retry-After", "\xc3\xa9"}, {"Retry-After", "2"}}, {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        ScriptedReply reply = ScriptedReply::with_body(200, "{}", "");
        // Replaces the whole header list, so headers that the helper may have set cannot add an
        // entry to the expected map.
        reply.headers = entry.headers;
        const auto response = answer(reply, 1024);
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->headers, entry.kept);
    }
}

TEST_F(RelayResponseTest, BodiesAtAndAcrossTheLimit) {
    // With pieces of 4096 bytes, 24 of them make 98,304, and the last one brings 1,696 for the
    // exact body or 1,697 for the one that is over. The limit is thus crossed inside the final
    // piece, not at a piece's edge.
    constexpr std::uint64_t limit = 100'000;
    const std::string exact(limit, 'a');
    const std::string over(limit + 1, 'a');
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::expected<std::string, std::string> result;
    };
    ScriptedReply chunked_over = ScriptedReply::chunked(200, over, 4096);
    // The limit is tested both through the announced length and by counting what arrives. An
    // announced excess is refused even when no body byte follows. A body cut short is an
    // interruption and never a short success, whereas an empty one is a valid answer. The two
    // bytes e2 82 begin a three-byte character that never ends, so they fail as UTF-8; a
    // byte-order mark is valid and stays in the body.
    const std::vector<Case> cases = {
        {"announced exactly the limit", ScriptedReply::with_body(200, exact), exact},
        {"announced one byte over", ScriptedReply::with_body(200, over),
         std::unexpected("Relay response is too large")},
        {"announced over, nothing sent", ScriptedReply::declaring_length(limit + 1, ""),
         std::unexpected("Relay response is too large")},
        {"chunked exactly the limit", ScriptedReply::chunked(200, exact, 4096), exact},
        {"chunked one byte over", chunked_over, std::unexpected("Relay response is too large")},
        {"chunked in one piece over", ScriptedReply::chunked(200, over, over.size()),
         std::unexpected("Relay response is too large")},
        {"cut off by the peer", ScriptedReply::cut_midway(exact, 5000),
         std::unexpected("Relay response was interrupted")},
        {"cut off before any body byte", ScriptedReply::cut_midway("{}", 0),
         std::unexpected("Relay response was interrupted")},
        {"empty", ScriptedReply::with_body(200, ""), std::string()},
        {"latin-1", ScriptedReply::with_body(200, "caf\xe9"), std::unexpected("Relay response is not UTF-8")},
        {"truncated sequence", ScriptedReply::with_body(200, "\xe2\x82"),
         std::unexpected("Relay response is not UTF-8")},
        {"byte-order mark kept", ScriptedReply::with_body(200, "\xef\xbb\xbf{}"),
         std::string("\xef\xbb\xbf{}")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto response = answer(entry.reply, limit);
        // An expected value means success with exactly that body; otherwise the error text must
        // match.
        if (entry.result) {
            ASSERT_TRUE(response) << response.error();
            EXPECT_EQ(response->body, *entry.result);
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error(), entry.result.error());
        }
    }
}

// Guards memory and not just length. A buffer that doubled from 4,096 would pass 65,536 and take
// 131,072 bytes of room for a body of 100,000, which the capacity check catches.
TEST(RelayResponseBuffer, NeverHoldsMoreRoomThanTheLimit) {
    constexpr std::uint64_t limit = 100'000;
    const std::string chunk(4096, 'b');
    // Run once without an announced length, where the buffer has to grow by itself, and once with
    // the length known from the head.
    for (const std::optional<std::uint64_t> announced :
         {std::optional<std::uint64_t>(), std::optional(limit)}) {
        ResponseBodyReader reader(limit, relay_body_read_texts());
        platform::net::HttpResponseHead head;
        head.status = 200;
        head.content_length = announced;
        // The reader is driven in the order of a transfer: the head, then the body pieces, then
        // the finish that hands over the result.
        ASSERT_EQ(reader.accept_head(head), platform::net::SinkDecision::Continue);
        std::uint64_t sent = 0;
        while (sent < limit) {
            // The last piece is shortened to what is left, here 1,696 bytes, so the body ends
            // exactly on the limit.
            const std::size_t size =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - sent));
            ASSERT_EQ(reader.accept_body(std::span<const char>(chunk.data(), size)),
                      platform::net::SinkDecision::Continue);
            sent += size;
        }
        const auto read = reader.finish({platform::net::HttpTransferOutcome::Completed, {}}, "no head");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->body.size(), limit);
        EXPECT_LE(read->body.capacity(), limit);
    }
}

TEST_F(RelayResponseTest, SixteenMebibyteLimitHoldsAtItsBoundary) {
    const std::string exact(relay_response_limit_16_mib, '7');
    const auto accepted = answer(ScriptedReply::chunked(200, exact, 1 << 20), relay_response_limit_16_mib);
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(accepted->body.size(), relay_response_limit_16_mib);
    // Only the announced length is over the limit, so the refusal is tested without sending a
    // second large body.
    const auto refused = answer(ScriptedReply::declaring_length(relay_response_limit_16_mib + 1, ""),
                                relay_response_limit_16_mib);
    EXPECT_EQ(refused.error(), "Relay response is too large");
}

TEST_F(RelayResponseTest, AConnectionStaysUsableAfterAnAnswerWasRefused) {
    // The refused body has 50 bytes against a limit of 10. Its unread rest must not leak into the
    // next answer through the same client, which has to read exactly "fine".
    EXPECT_FALSE(answer(ScriptedReply::with_body(200, std::string(50, 'a')), 10));
    const auto next = answer(ScriptedReply::with_body(200, "fine"), 10);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->body, "fine");
}

}  // namespace
}  // namespace zuvo::app::relay
