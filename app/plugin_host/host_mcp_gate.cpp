/*
 * Decides from a request's head and body whether an MCP endpoint lets it through. The head check
 * runs first and yields whether the request carries the session id; that result then goes into the
 * body rule, which reads and may advance the endpoint's atomic session state. The last function
 * judges the page's answer to an initialize, on which the caller moves the state to established.
 * Nothing here does I/O.
 */
#include "app/plugin_host/host_mcp_gate.hpp"

#include <algorithm>
#include <optional>

#include "app/plugin_host/json_content_type.hpp"
#include "core/json/parse.hpp"
#include "core/text/ascii_case.hpp"

namespace zuvo::app::plugin_host {
namespace {

// Shared by the host, origin, path, token and session id checks, so the status does not tell which
// of them failed.
constexpr int gate_not_found = 404;

// Visible ASCII, space and tab only.
bool is_header_text(std::string_view value) {
    return std::ranges::all_of(value, [](char byte) {
        const auto code = static_cast<unsigned char>(byte);
        return (code >= 0x20 && code <= 0x7E) || code == '\t';
    });
}

// The first value of the header, when it is readable as text.
std::optional<std::string_view> header_text(const McpRequestHead& head, std::string_view name,
                                            bool& present) {
    // The first field with a matching name decides. If its value is unreadable the result is empty
    // with `present` set, and later duplicates are not looked at. The returned view points into
    // `head`, which must outlive it.
    for (const auto& [field, value] : head.headers) {
        if (text::equals_ignoring_ascii_case(field, name)) {
            present = true;
            if (!is_header_text(value)) {
                return std::nullopt;
            }
            return std::string_view(value);
        }
    }
    present = false;
    return std::nullopt;
}

std::optional<std::string_view> header_text(const McpRequestHead& head, std::string_view name) {
    bool present = false;
    return header_text(head, name, present);
}

// Every byte is compared whatever the first difference, so that the time taken tells nothing
// of where a guess went wrong.
bool equal_in_constant_time(std::string_view presented, std::string_view secret) {
    // Equal sizes also keep the index below within both strings.
    if (presented.size() != secret.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t index = 0; index < secret.size(); ++index) {
        difference |= static_cast<unsigned char>(presented[index] ^ secret[index]);
    }
    return difference == 0;
}

bool is_decimal(std::string_view text) {
    // The empty case needs its own test, since all_of is true for an empty range.
    return !text.empty() && std::ranges::all_of(text, [](char byte) { return byte >= '0' && byte <= '9'; });
}

// Compares as text, so a length with too many digits for an integer cannot overflow. The limit is
// 4194304: "0004194305" loses its zeros, has the same 7 digits and sorts after it, so it is too
// long, while "999999" has fewer digits and passes. Text that is not decimal is not judged here.
bool declares_too_long(std::string_view length) {
    if (!is_decimal(length)) {
        return false;
    }
    const auto first_digit = length.find_first_not_of('0');
    if (first_digit == std::string_view::npos) {
        return false;
    }
    const std::string_view digits = length.substr(first_digit);
    const std::string limit = std::to_string(mcp_body_limit);
    return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::expected<bool, int> host_mcp_check_request(const McpRequestHead& head,
                                                const McpEndpointSecrets& secrets) {
    // Stays empty without a readable "Bearer " value, and then fails the token comparison on its
    // size.
    std::string_view presented;
    constexpr std::string_view bearer = "Bearer ";
    if (const auto authorization = header_text(head, "authorization");
        authorization && authorization->starts_with(bearer)) {
        presented = authorization->substr(bearer.size());
    }
    const auto host = header_text(head, "host");
    if (!host || *host != secrets.address) {
        return std::unexpected(gate_not_found);
    }
    bool origin = false;
    // Only the presence counts here, so an Origin with an unreadable value is refused too.
    header_text(head, "origin", origin);
    // "/mcp?x=1" is cut to "/mcp"; without a question mark find gives npos and the whole target is
    // kept.
    const std::string_view path = std::string_view(head.target).substr(0, head.target.find('?'));
    if (origin || path != "/mcp" || !equal_in_constant_time(presented, secrets.token)) {
        return std::unexpected(gate_not_found);
    }
    if (head.method != "POST") {
        return std::unexpected(405);
    }
    const auto content_type = header_text(head, "content-type");
    // Parameters are dropped before the test: "application/json ; charset=utf-8" is judged as
    // "application/json".
    if (!content_type || !is_json_content_type(trimmed(content_type->substr(0, content_type->find(';'))))) {
        return std::unexpected(415);
    }
    if (const auto length = header_text(head, "content-length"); length && declares_too_long(*length)) {
        return std::unexpected(413);
    }
    const auto session = header_text(head, "mcp-session-id");
    if (!session) {
        return false;
    }
    if (!equal_in_constant_time(*session, secrets.session_id)) {
        return std::unexpected(gate_not_found);
    }
    return true;
}

McpAdmission host_mcp_method_status(bool in_session, std::string_view body, std::atomic<McpSession>& session,
                                    bool shared_session) {
    // The body is not parsed for a request in the session; the state alone decides, and it must be
    // established.
    if (in_session) {
        return session.load() == McpSession::Established ? McpAdmission::SessionMessage
                                                         : McpAdmission::Refused;
    }
    const auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object()) {
        return McpAdmission::Refused;
    }
    const auto method = parsed->find("method");
    if (method == parsed->end() || !method->is_string()) {
        return McpAdmission::Refused;
    }
    const auto& name = method->get_ref<const std::string&>();
    // These two are let through without a session until one is established.
    if (name == "ping" || name == "server/discover") {
        return session.load() == McpSession::Established ? McpAdmission::Refused : McpAdmission::Probe;
    }
    if (name != "initialize") {
        return McpAdmission::Refused;
    }
    // A shared endpoint admits each initialize and leaves the state untouched here.
    if (shared_session) {
        return McpAdmission::Initialize;
    }
    // The exchange succeeds only from None. An initialize that finds Initializing or Established
    // instead closes the endpoint.
    McpSession expected = McpSession::None;
    if (session.compare_exchange_strong(expected, McpSession::Initializing)) {
        return McpAdmission::Initialize;
    }
    return McpAdmission::CloseEndpoint;
}

bool host_mcp_opens_session(std::string_view answer) {
    const auto parsed = json::parse(answer);
    if (!parsed || !parsed->is_object()) {
        return false;
    }
    const auto result = parsed->find("result");
    // {"result":{}} opens the session; {"result":null} or an object with just an error does not.
    return result != parsed->end() && !result->is_null();
}

}  // namespace zuvo::app::plugin_host
