// Reading the server's frames into messages and writing the client's masked frames.
#include <gtest/gtest.h>

#include "platform/net/websocket_frame.hpp"

namespace zuvo::platform::net {
namespace {

// A server frame: unmasked, with the length in its shortest form.
std::string server_frame(unsigned first_byte, std::string_view payload) {
    // The byte is taken as given, with the final bit 0x80, the reserved bits and the opcode, so
    // that a test can build a faulty head: 0x01 opens a text message, 0x09 is a ping without its
    // final bit.
    std::string frame(1, static_cast<char>(first_byte));
    if (payload.size() < 126) {
        frame.push_back(static_cast<char>(payload.size()));
    } else {
        // The marker 126 announces a two-byte length, high byte first: 126 bytes give 0x7e 0x00
        // 0x7e. Two bytes carry at most 65,535.
        frame.push_back(static_cast<char>(126));
        frame.push_back(static_cast<char>(payload.size() >> 8));
        frame.push_back(static_cast<char>(payload.size() & 0xFF));
    }
    return frame.append(payload);
}

TEST(WebSocketMessageReader, FragmentsMakeOneMessageAroundAControlFrameAndPartialInputWaits) {
    WebSocketMessageReader reader(16);
    const std::string input = server_frame(0x01, "hel") + server_frame(0x89, "p") + server_frame(0x80, "lo") +
                              server_frame(0x82, std::string("\0\1", 2));
    // The first frame takes five bytes, two of head and "hel". Four of them must consume nothing
    // and leave no trace, since the same reader gets the whole input next.
    auto step = reader.next(std::string_view(input).substr(0, 4));
    ASSERT_TRUE(step);
    EXPECT_EQ(step->consumed, 0u) << "an incomplete frame waits";

    std::vector<WebSocketFrame> frames;
    std::size_t at = 0;
    // Each step must give a frame, so the first one passes over the fragment "hel" and goes on to
    // the ping. The 16 bytes take three steps: 8, 4 and 4.
    while (at < input.size()) {
        step = reader.next(std::string_view(input).substr(at));
        ASSERT_TRUE(step);
        ASSERT_TRUE(step->frame);
        at += step->consumed;
        frames.push_back(*step->frame);
    }
    ASSERT_EQ(frames.size(), 3u);
    // The ping comes first because the text message is complete only with the fragment after it.
    EXPECT_EQ(frames[0].kind, WebSocketFrameKind::Ping);
    EXPECT_EQ(frames[0].payload, "p");
    EXPECT_EQ(frames[1].kind, WebSocketFrameKind::Text);
    EXPECT_EQ(frames[1].payload, "hello");
    EXPECT_EQ(frames[2].kind, WebSocketFrameKind::Binary);
    EXPECT_EQ(frames[2].payload, std::string("\0\1", 2));
}

TEST(WebSocketMessageReader, BreachesFailWithTheirCloseCodes) {
    struct Case {
        const char* what;
        std::string input;
        std::uint16_t code;
    };
    // A final binary head, the mask bit with length 1, the mask "abcd" and one byte of payload.
    // The literal is split because a hex escape would swallow the letters that follow it.
    const std::string masked = std::string("\x82\x81", 2) + "abcdx";
    // Against the limit of 16, one frame of 17 bytes is too long, and so are fragments of 9 and 8
    // together. The close code 0x03ed is 1005, which is reserved for local use; 0x03e8 is 1000,
    // valid, so there only the reason's bytes are at fault.
    const std::vector<Case> cases{
        {"a masked frame", masked, 1002},
        {"a reserved bit", server_frame(0xC2, "x"), 1002},
        {"an unknown opcode", server_frame(0x83, "x"), 1002},
        {"a fragmented ping", server_frame(0x09, "x"), 1002},
        {"a long ping", server_frame(0x89, std::string(126, 'p')), 1002},
        {"a continuation without a message", server_frame(0x80, "x"), 1002},
        {"a new message inside one", server_frame(0x01, "a") + server_frame(0x81, "b"), 1002},
        {"a length not in its shortest form", std::string("\x82\x7e\x00\x05", 4) + "hello", 1002},
        {"a close of one byte", server_frame(0x88, "x"), 1002},
        {"a close code that may not be sent", server_frame(0x88, std::string("\x03\xed", 2)), 1002},
        {"text that is not UTF-8", server_frame(0x81, "\xff"), 1007},
        {"a close reason that is not UTF-8", server_frame(0x88, std::string("\x03\xe8\xff", 3)), 1007},
        {"a frame over the limit", server_frame(0x82, std::string(17, 'b')), 1009},
        {"a message over the limit", server_frame(0x02, std::string(9, 'b')) + server_frame(0x80, "12345678"),
         1009},
    };
    for (const Case& breach : cases) {
        SCOPED_TRACE(breach.what);
        // A new reader for each case, so that no half-built message carries over.
        WebSocketMessageReader reader(16);
        auto step = reader.next(breach.input);
        if (step && step->frame) {
            step = reader.next(std::string_view(breach.input).substr(step->consumed));
        }
        ASSERT_FALSE(step);
        EXPECT_EQ(step.error(), breach.code);
    }
}

TEST(WebSocketClientFrame, IsFinalMaskedAndCarriesItsLength) {
    // A fixed mask makes the output predictable.
    const std::array<std::uint8_t, 4> mask{0x01, 0x02, 0x03, 0x04};
    // Code 1000 is 0x03e8; masked with 0x01 and 0x02 it becomes 0x02 0xea. The second byte, 0x82,
    // is the mask bit with length 2.
    EXPECT_EQ(websocket_client_frame(WebSocketOpcode::Close, websocket_close_payload(1000), mask),
              std::string("\x88\x82\x01\x02\x03\x04\x02\xea", 8));
    const std::string payload(300, 'a');
    const std::string frame = websocket_client_frame(WebSocketOpcode::Binary, payload, mask);
    ASSERT_EQ(frame.size(), 8 + payload.size());
    // The length 300 is 0x012c, so the head is two bytes, two of length and four of mask. 0xfe is
    // the mask bit with the marker 126.
    EXPECT_EQ(frame.substr(0, 8), std::string("\x82\xfe\x01\x2c\x01\x02\x03\x04", 8));
    for (std::size_t index = 0; index < payload.size(); ++index) {
        // The mask starts over at the first payload byte, not at the frame's start: 0x61 becomes
        // 0x60.
        ASSERT_EQ(static_cast<std::uint8_t>(frame[8 + index]), 'a' ^ mask[index % 4]);
    }
}

}  // namespace
}  // namespace zuvo::platform::net
