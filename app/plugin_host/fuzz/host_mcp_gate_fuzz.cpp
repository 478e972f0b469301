// Arbitrary request heads and bodies through the endpoint's gate and session rule: the gate lets
// through only the endpoint's own host, path and token, and the session only ever moves from
// none to initializing, and only for an unshared endpoint's initialize.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/plugin_host/host_mcp_gate.hpp"

namespace {

using namespace zuvo::app::plugin_host;

// The gate is given these fixed values, so an input passes only if its headers carry them. The
// token and the session id have no character in common, so neither can be taken for the other.
constexpr std::string_view address = "127.0.0.1:4000";
constexpr std::string_view token = "tttttttttttttttttttttttttttttttttttttttttt0";
constexpr std::string_view session_id = "sssssssssssssssssssssssssssssssssssssssss1";

// "METHOD TARGET" on the first line, "name: value" lines after it, a blank line, then the body.
McpRequestHead head_of(std::string_view text, std::string_view& body) {
    McpRequestHead head;
    const auto end = text.find("\n\n");
    // Without a blank line the whole text is the head and the body is empty. The body is a view
    // into the input.
    body = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    std::string_view lines = text.substr(0, end);
    bool first = true;
    while (!lines.empty()) {
        const auto line_end = lines.find('\n');
        const std::string_view line = lines.substr(0, line_end);
        lines = line_end == std::string_view::npos ? std::string_view() : lines.substr(line_end + 1);
        const auto split = line.find(first ? ' ' : ':');
        const std::string_view left = line.substr(0, split);
        const std::string_view right =
            split == std::string_view::npos ? std::string_view() : line.substr(split + 1);
        if (first) {
            head.method = left;
            head.target = right;
            first = false;
        } else {
            head.headers.emplace_back(std::string(left),
                                      std::string(right.substr(right.starts_with(' ') ? 1 : 0)));
        }
    }
    return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // Bit 0 of the first byte chooses sharing and the bits above it the session state, modulo 3. A
    // byte of 3 means shared with state 1.
    const bool shared = (data[0] & 1) != 0;
    const auto before = static_cast<McpSession>((data[0] >> 1) % 3);
    std::string_view body;
    const McpRequestHead head =
        head_of(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), body);
    const auto in_session = host_mcp_check_request(head, {address, token, session_id});
    if (!in_session) {
        const int status = in_session.error();
        // A refusal must carry one of these four statuses.
        if (status != 404 && status != 405 && status != 413 && status != 415) {
            std::abort();
        }
        return 0;
    }
    // The query is cut off first, so "/mcp?x=1" counts as the endpoint's path.
    if (std::string_view(head.target).substr(0, head.target.find('?')) != "/mcp" || head.method != "POST") {
        std::abort();
    }
    std::atomic<McpSession> session{before};
    const McpAdmission admission = host_mcp_method_status(*in_session, body, session, shared);
    const McpSession after = session.load();
    const bool moved = after != before;
    // The only permitted change is none to initializing.
    if (moved && !(before == McpSession::None && after == McpSession::Initializing && !shared &&
                   admission == McpAdmission::Initialize)) {
        std::abort();
    }
    // Closing needs an unshared endpoint whose session has at least begun.
    if (admission == McpAdmission::CloseEndpoint && (shared || before == McpSession::None)) {
        std::abort();
    }
    // The first star reaches the expected's bool: the request must have named the session, and
    // that session must be established.
    if (admission == McpAdmission::SessionMessage && (!*in_session || before != McpSession::Established)) {
        std::abort();
    }
    // The result is ignored; the call only has to survive any body.
    host_mcp_opens_session(body);
    return 0;
}
