#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "app/records/relay_results.hpp"
#include "platform/net/http_client.hpp"

namespace zuvo::app::relay {

inline constexpr std::string_view relay_response_interrupted_error = "Relay response was interrupted";
inline constexpr std::string_view relay_response_too_large_error = "Relay response is too large";
inline constexpr std::string_view relay_response_not_utf8_error = "Relay response is not UTF-8";

// A relay's answer as the relay commands hand it on: any status, at most the three kept
// headers (lower-case keys), and the body as UTF-8 text. One record serves the client and the
// interface's result writer.
using RelayResponse = records::RelayResponse;

struct BodyReadTexts {
    std::string interrupted;
    std::string too_large;
};

enum class StatusCheck {
    // Every status is read.
    AnyStatus,
    // A status outside 200 to 299 ends the reading before the body.
    SuccessOnly,
};

// The answer head and its complete body.
struct ReadAnswer {
    platform::net::HttpResponseHead head;
    std::string body;
};

// Reads one answer's body under a byte limit while it streams in: a Content-Length over the
// limit stops the transfer before any body byte is taken, and so does a chunk that would take
// the buffer past the limit; the buffer itself never holds more room than the limit.
class ResponseBodyReader final : public platform::net::HttpResponseSink {
public:
    ResponseBodyReader(std::uint64_t limit, BodyReadTexts texts, StatusCheck check = StatusCheck::AnyStatus)
        : m_limit(limit), m_texts(std::move(texts)), m_check(check) {}

    platform::net::SinkDecision accept_head(const platform::net::HttpResponseHead& head) override;
    platform::net::SinkDecision accept_body(std::span<const char> chunk) override;

    // After the transfer: the answer, or one text: `no_head_text` when no head arrived,
    // `refused_status_text` when the status check refused it, else the reader's own texts.
    std::expected<ReadAnswer, std::string> finish(const platform::net::HttpTransferResult& result,
                                                  std::string_view no_head_text,
                                                  std::string_view refused_status_text = {});

private:
    enum class Stop { None, TooLarge, RefusedStatus };

    std::uint64_t m_limit;
    BodyReadTexts m_texts;
    StatusCheck m_check;
    Stop m_stop = Stop::None;
    ReadAnswer m_answer;
};

// The kept headers of an answer: content-type, retry-after and server-timing, each its first
// value when that is visible ASCII or tab only.
std::map<std::string, std::string> kept_relay_headers(const std::vector<platform::net::HttpHeader>& headers);

// Turns a completely read answer into a RelayResponse, refusing a body that is not UTF-8.
std::expected<RelayResponse, std::string> relay_response_from(ReadAnswer answer);

// The reader with the relay texts.
BodyReadTexts relay_body_read_texts();

}  // namespace zuvo::app::relay
