/*
 * Covers the `raw` member of an IPC line and the header helpers that go with it. A line is read
 * into a request whose payload holds either raw bytes, decoded from base64, or JSON, next to its
 * headers. Malformed lines must give an exact reason. The remaining tests pin how header values
 * are looked up and how a channel number is read from header text.
 */
#include "platform/shell/raw_request.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/text/base64.hpp"
#include "platform/shell/headless/ipc_line.hpp"

namespace zuvo::platform::shell {
namespace {

TEST(RawRequest, AHeadlessRawLineCarriesEveryByteAndItsHeaders) {
    // Every byte value once.
    std::vector<std::uint8_t> all_bytes;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int value = 0; value < 256; ++value) {
        all_bytes.push_back(static_cast<std::uint8_t>(value));
    }
    nlohmann::json message = {{"cmd", "relay_upload_chunk"}, {"callback", 4}};
    const std::string encoded = text::base64_encode(all_bytes);
    // The two names are written in different case, and each is looked up below in a case other
    // than its own, so an exact-case comparison would fail.
    message["raw"] = {{"headers", {{"X-Zuvo-Upload-Id", "a-1"}, {"x-zuvo-upload-offset", "+0"}}},
                      {"body", encoded}};
    auto read = headless::read_ipc_line(message.dump());
    ASSERT_TRUE(read.has_value()) << read.error().reason;
    // std::get_if gives null when the payload holds another alternative, so the next check must
    // stop the test before the bytes are read.
    const auto* body = std::get_if<RawBody>(&read->payload);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->bytes.size(), 256u);
    for (int value = 0; value < 256; ++value) {
        EXPECT_EQ(body->bytes[value], static_cast<std::byte>(value));
    }
    EXPECT_EQ(raw_header(read->headers, "x-zuvo-upload-id"), "a-1");
    EXPECT_EQ(raw_header(read->headers, "X-ZUVO-UPLOAD-OFFSET"), "+0");
    // This name is a prefix of both headers that were sent, so it shows that the whole name has to
    // match.
    EXPECT_EQ(raw_header(read->headers, "x-zuvo-upload"), std::nullopt);

    auto json_body =
        headless::read_ipc_line(R"({"cmd":"c","callback":1,"raw":{"headers":{"a":"b"},"json":{"k":[1]}}})");
    ASSERT_TRUE(json_body.has_value());
    // The braces build the object {"k":[1]}. The outer parentheses keep the comma inside them from
    // splitting the macro's arguments.
    EXPECT_EQ(std::get<nlohmann::json>(json_body->payload), (nlohmann::json{{"k", {1}}}));
}

TEST(RawRequest, MalformedRawMembersAreRefusedUnderTheirCallback) {
    // Each first text is spliced in as the value of `raw` in an otherwise valid line, and each
    // second text is the end of the expected reason. An empty body string still counts as given,
    // so together with `json` it is one member too many.
    const std::pair<const char*, const char*> cases[] = {
        {R"("bytes")", "`raw` must be an object"},
        {R"({"headers":[],"body":""})", "`raw.headers` must be an object"},
        {R"({"headers":{"a":1},"body":""})", "`raw.headers` values must be strings"},
        {R"({"body":"not base64!"})", "`raw.body` must be a base64 string"},
        {R"({"body":7})", "`raw.body` must be a base64 string"},
        {R"({"headers":{}})", "`raw` needs exactly one of `body` and `json`"},
        {R"({"body":"","json":1})", "`raw` needs exactly one of `body` and `json`"},
    };
    for (const auto& [raw, reason] : cases) {
        auto read = headless::read_ipc_line(std::string(R"({"cmd":"c","callback":3,"raw":)") + raw + "}");
        ASSERT_FALSE(read.has_value()) << raw;
        // The callback number has to survive the refusal, so that the error can be matched to the
        // call that caused it.
        EXPECT_EQ(read.error().callback, 3u);
        EXPECT_EQ(read.error().reason, std::string("Malformed IPC message: ") + reason) << raw;
    }
    auto both = headless::read_ipc_line(R"({"cmd":"c","callback":3,"payload":{},"raw":{"body":""}})");
    ASSERT_FALSE(both.has_value());
    EXPECT_EQ(both.error().reason, "Malformed IPC message: `payload` and `raw` cannot both be given");
}

TEST(RawRequest, HeaderValuesCountOnlyAsVisibleAscii) {
    // Tab, space and tilde are accepted. Byte 0x7f is the DEL control character, and 0xc3 0xa9 is
    // a two-byte UTF-8 letter outside ASCII, so both values read as absent although their headers
    // exist.
    const RequestHeaders headers = {{"Tabbed", "a\tb ~"}, {"Control", "a\x7f"}, {"Wide", "caf\xc3\xa9"}};
    EXPECT_EQ(raw_header(headers, "tabbed"), "a\tb ~");
    EXPECT_EQ(raw_header(headers, "control"), std::nullopt);
    EXPECT_EQ(raw_header(headers, "wide"), std::nullopt);
}

TEST(RawRequest, ChannelHeadersNameAThirtyTwoBitChannel) {
    // 4294967295 is the largest 32-bit value, and one more must be refused instead of wrapping to
    // 0. A leading plus is allowed, but a minus, a space, a missing number or a prefix in lower
    // case is not.
    const std::pair<const char*, std::optional<ChannelId>> cases[] = {
        {"__CHANNEL__:7", 7},
        {"__CHANNEL__:+7", 7},
        {"__CHANNEL__:4294967295", 4294967295u},
        {"__CHANNEL__:4294967296", std::nullopt},
        {"__CHANNEL__:", std::nullopt},
        {"__CHANNEL__:-1", std::nullopt},
        {"__CHANNEL__: 1", std::nullopt},
        {"__channel__:1", std::nullopt},
        {"7", std::nullopt},
    };
    for (const auto& [text, channel] : cases) {
        EXPECT_EQ(parse_channel_header(text), channel) << text;
    }
}

}  // namespace
}  // namespace zuvo::platform::shell
