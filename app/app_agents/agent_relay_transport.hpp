#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent-controller/records/app_agent_record.hpp"
#include "agent-controller/secret/agent_key.hpp"
#include "app/app_agents/agent_http_client.hpp"
#include "core/crypto/event.hpp"

namespace zuvo::platform::net {
class StreamedHttpAnswer;
}

// The requests a hosted agent makes of its community relay, always under its own key, each
// carrying the owner's attestation in "x-auth-tag".
namespace zuvo::app::app_agents {

inline constexpr std::string_view agent_request_failed_text = "Agent request failed";
inline constexpr std::string_view agent_response_too_large_text = "Agent response is too large";
inline constexpr std::string_view agent_read_failed_text = "Agent read failed";
inline constexpr std::string_view agent_authorization_failed_text = "Could not authorize profile request";
inline constexpr std::string_view agent_event_unconfirmed_text =
    "Agent event unconfirmed; it may or may not have been accepted";
inline constexpr std::string_view agent_event_refused_prefix = "The zuvo refused the agent event: ";
inline constexpr std::string_view agent_upload_unconfirmed_text = "Agent upload unconfirmed";
inline constexpr std::string_view invalid_upload_receipt_text = "Invalid upload receipt";
inline constexpr std::string_view agent_upload_refused_prefix = "The zuvo refused the upload: ";

inline constexpr std::size_t agent_json_answer_limit = 8'388'608;
inline constexpr std::size_t agent_upload_answer_limit = 65'536;

// An answer as the relay gave it: any status, and its whole body.
struct AgentAnswer {
    std::uint16_t status = 0;
    std::string body;
};

// Reads the rest of an answer whose head has been judged, up to `limit` bytes (exactly the
// limit is fine): "Agent request failed" when the body breaks off, "Agent response is too
// large" as soon as it would pass the limit.
boost::asio::awaitable<std::expected<std::string, std::string>> read_agent_response(
    platform::net::StreamedHttpAnswer& answer, std::size_t limit);

// "Nostr " and the standard padded base64 of the signed request authorisation's compact JSON.
std::expected<std::string, std::string> agent_authorization_header(const crypto::SignedEvent& event);

// POSTs a JSON body to one of the agent's own URLs and hands back the answer unjudged; read up
// to 8 MiB.
boost::asio::awaitable<std::expected<AgentAnswer, std::string>> post_agent_json(
    AgentHttpClient& client, const agent_controller::records::AppAgent& membership,
    const agent_controller::secret::AgentKey& key, std::string url, std::string body);

// POSTs a signed event to the agent's "/events" and hands it back once the relay accepted it.
boost::asio::awaitable<std::expected<crypto::SignedEvent, std::string>> publish_agent_event(
    AgentHttpClient& client, const agent_controller::records::AppAgent& membership,
    const agent_controller::secret::AgentKey& key, crypto::SignedEvent event);

// Reads a whole answer and keeps only its first bytes, as far as a publication's answer is judged.
class JudgedPrefixSink final : public platform::net::HttpResponseSink {
public:
    platform::net::SinkDecision accept_head(const platform::net::HttpResponseHead& head) override;
    platform::net::SinkDecision accept_body(std::span<const char> chunk) override;
    [[nodiscard]] std::uint16_t status() const { return m_status; }
    [[nodiscard]] const std::string& prefix() const { return m_prefix; }

private:
    std::uint16_t m_status = 0;
    std::string m_prefix;
};

// A publication ready to be sent: the agent client, the POST with its authorisation, where its
// answer goes, and the event, also as the body writes it (the body itself is wiped once sent).
struct PreparedPublication {
    std::shared_ptr<platform::net::HttpClient> http;
    platform::net::HttpRequest request;
    std::shared_ptr<JudgedPrefixSink> sink;
    crypto::SignedEvent event;
    std::string written_event;
};

// The first steps of publish_agent_event, up to the request: its failures are theirs.
std::expected<PreparedPublication, std::string> prepare_agent_publication(
    AgentHttpClient& client, const agent_controller::records::AppAgent& membership,
    const agent_controller::secret::AgentKey& key, crypto::SignedEvent event);

// The last steps of publish_agent_event: the event once the relay accepted it, or why not.
std::expected<crypto::SignedEvent, std::string> judged_publication(
    PreparedPublication publication, const platform::net::HttpTransferResult& result);

// PUTs a file to the agent's "/upload" and hands back the relay's receipt, any JSON value.
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> upload_agent_file(
    AgentHttpClient& client, const agent_controller::records::AppAgent& membership,
    const agent_controller::secret::AgentKey& key, std::string bytes, std::string media_type);

}  // namespace zuvo::app::app_agents
