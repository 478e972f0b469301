/*
 * Drives a Zuvo process over its stdio IPC for the archive tests, and makes the signed events they
 * feed it. Both sides use keys made of one repeated byte, so the person and agent are the same in
 * every run. A call goes out through send() with a number of its own, and answer() later picks up
 * the reply with that number; call() and archive() are built on those two.
 */
#include "testing/archive_ipc_session.hpp"

#include "core/crypto/keys.hpp"
#include "core/secret.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::testing {
namespace {

constexpr std::uint8_t person_byte = 1;
constexpr std::uint8_t agent_byte = 7;

// Writes the byte as two hex digits, high half first, 32 times: 7 gives "07" repeated to 64
// characters. This is the text form of the key that public_key_of_byte() builds as raw bytes, so
// the two must stay in step.
std::string repeated_byte_hex(std::uint8_t byte) {
    std::string hex;
    for (int index = 0; index < 32; ++index) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 15];
    }
    return hex;
}

std::string public_key_of_byte(std::uint8_t byte) {
    const SecretBytes key(std::string(32, static_cast<char>(byte)));
    return *crypto::public_key_hex(key.bytes());
}

}  // namespace

std::string archive_person() {
    return public_key_of_byte(person_byte);
}

std::string archive_agent() {
    return public_key_of_byte(agent_byte);
}

// Collects all orders first and hands them to Node in one run, so the cost of starting it is paid
// once however many events are wanted.
std::vector<nlohmann::json> make_observer_events(const std::vector<ObserverOrder>& orders) {
    std::vector<std::string> lines;
    for (const ObserverOrder& order : orders) {
        // array() is spelled out because a plain braced list of pairs that start with strings
        // would become a JSON object, not a list of tags.
        nlohmann::json tags = nlohmann::json::array({{"p", archive_person()}, {"agent", archive_agent()}});
        if (order.kind == 24200) {
            tags.push_back({"frame", "telemetry"});
        }
        // dump() without an indent escapes line breaks inside the plaintext, so each order stays
        // on a single line.
        lines.push_back(nlohmann::json{{"make", "event"},
                                       {"secret", repeated_byte_hex(agent_byte)},
                                       {"peer", archive_person()},
                                       {"kind", order.kind},
                                       {"created_at", order.created_at},
                                       {"tags", tags},
                                       {"plaintext", order.plaintext}}
                            .dump());
    }
    std::vector<nlohmann::json> events;
    for (const std::string& line : run_node_judge("agent_event_maker.mjs", lines)) {
        events.push_back(nlohmann::json::parse(line));
    }
    return events;
}

ArchiveIpcSession::ArchiveIpcSession(const std::filesystem::path& folder)
    : m_home(folder / "home"),
      m_session(std::make_unique<IpcSession>(std::vector<std::string>{"--ipc-stdio"},
                                             private_zuvo_environment(folder))) {}

// Holds only while the process uses `folder`/home as its home, so it must agree with
// private_zuvo_environment().
std::filesystem::path ArchiveIpcSession::archive_file() const {
    return m_home / ".config" / "com.zuvo.app.desktop" / "archive" / "events.sqlite3";
}

std::uint64_t ArchiveIpcSession::send(const std::string& command, const nlohmann::json& payload) {
    // Numbers start at 1 and are not reused within a session, so several calls can be in flight
    // and be answered in any order.
    const std::uint64_t callback = m_next_callback++;
    m_session->send({{"cmd", command}, {"callback", callback}, {"payload", payload}, {"window", "main"}});
    return callback;
}

nlohmann::json ArchiveIpcSession::answer(std::uint64_t callback, std::chrono::milliseconds limit) {
    const auto answered = m_session->answer(callback, limit);
    if (!answered) {
        return "no answer";
    }
    // The test is for the key, not its value: a command that returns null still counts as a
    // success and gives JSON null.
    return answered->contains("ok") ? (*answered)["ok"] : nlohmann::json{{"err", (*answered)["err"]}};
}

nlohmann::json ArchiveIpcSession::call(const std::string& command, const nlohmann::json& payload) {
    return answer(send(command, payload));
}

nlohmann::json ArchiveIpcSession::archive(const nlohmann::json& request, const std::string& community,
                                          const std::string& viewer) {
    return call("relay_archive", {{"community", community}, {"viewer", viewer}, {"request", request}});
}

}  // namespace zuvo::testing
