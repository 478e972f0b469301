// Any run of relay messages, one per line, as the pairing connection reads them: each array goes
// to the frame rules and to the event reader, on a connection that takes every write. The rules
// answer one of their own texts or handle the frame; they never add an event to those awaiting
// acceptance, count every challenge, and write an answer for each challenge they take.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/pairing/relay/pairing_relay_frames.hpp"
#include "core/json/parse.hpp"
#include "pairing/session/pairing_session.hpp"

namespace {

namespace pairing = zuvo::app::pairing;
using zuvo::platform::Task;

// Constant bytes keep the session's random input the same from run to run.
class RepeatingSource final : public zuvo::crypto::RandomSource {
public:
    bool fill(std::span<std::uint8_t> bytes) override {
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{1});
        return true;
    }
};

// Takes every frame and keeps the last one written.
class TakingConnection final : public zuvo::platform::net::WebSocketConnection {
public:
    Task<void> frame_ready() override { co_return; }
    Task<zuvo::platform::net::WebSocketFrame> receive() override {
        co_return zuvo::platform::net::WebSocketFrame{};
    }
    Task<std::expected<void, std::string>> send_text(std::string message) override {
        ++writes;
        last = std::move(message);
        co_return std::expected<void, std::string>{};
    }
    // Only text writes succeed. The other kinds answer with an error, so the frame rules cannot
    // count on them here.
    Task<std::expected<void, std::string>> send_binary(std::string) override {
        co_return std::unexpected("binary");
    }
    Task<std::expected<void, std::string>> send_ping(std::string) override {
        co_return std::unexpected("ping");
    }
    Task<std::expected<void, std::string>> send_pong(std::string) override {
        co_return std::unexpected("pong");
    }
    Task<std::expected<void, std::string>> send_close() override { co_return std::unexpected("close"); }
    std::size_t most_frames_held() override { return 0; }

    std::size_t writes = 0;
    std::string last;
};

// Built once and shared by every input, which is possible because it is const. The clock and the
// random source are static too, as the session's making takes their addresses.
const zuvo::pairing::PairingSession& fuzzed_session() {
    static zuvo::platform::SteadyClock clock;
    static RepeatingSource random;
    static const zuvo::pairing::PairingSession session =
        zuvo::pairing::pairing_session_new("wss://relay.zuvo.test/pair",
                                           {&clock, [] { return std::uint64_t{0}; }, &random, &random})
            .value()
            .session;
    return session;
}

bool is_rule_text(std::string_view text) {
    constexpr std::array<std::string_view, 7> texts = {
        pairing::subscribe_failed_text,       pairing::pairing_connection_closed_text,
        pairing::authentication_refused_text, pairing::delivery_refused_text,
        pairing::repeated_challenge_text,     pairing::authenticate_failed_text,
        pairing::pairing_closed_by_relay_text};
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The size and type tests come first, so a short frame such as ["AUTH"] asked for index 1, or a
// number in that place, gives false instead of a failed access.
bool names(const nlohmann::json& frame, std::size_t index, std::string_view text) {
    return frame.size() > index && frame[index].is_string() &&
           frame[index].get_ref<const std::string&>() == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Fresh for each input but kept across its lines, so later frames meet the state that earlier
    // ones left.
    pairing::RelayAuthState auth;
    TakingConnection connection;
    boost::asio::io_context io;
    std::size_t start = 0;
    while (start <= input.size()) {
        // Without a further newline, `find` gives npos and the minimum turns it into the input's
        // size. For "a\nb" the ends are 1 and 3, and `start` goes 0, 2, 4, which passes the size
        // and stops the loop. An empty input still yields one empty line.
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const auto frame = zuvo::json::parse(input.substr(start, end - start));
        start = end + 1;
        if (!frame || !frame->is_array()) {
            continue;
        }
        const auto event = pairing::pairing_parse_event_frame(*frame);
        // Checked in one direction only: the reader may refuse an EVENT frame for "pair", but must
        // not accept anything else.
        if (event && !(names(*frame, 0, "EVENT") && names(*frame, 1, "pair"))) {
            std::abort();
        }
        const std::size_t awaiting = auth.unacknowledged.size();
        const std::uint32_t challenges = auth.challenges_answered;
        const std::size_t writes = connection.writes;
        std::optional<pairing::RelayFrameOutcome> outcome;
        // The coroutine uses the lambda's captures, so the lambda is kept in a named variable that
        // lives until `io.run()` returns.
        auto handle = [&]() -> Task<void> {
            outcome = co_await pairing::pairing_handle_relay_frame(connection, auth, fuzzed_session(),
                                                                   "wss://relay.zuvo.test/pair", *frame);
        };
        boost::asio::co_spawn(io, handle(), boost::asio::detached);
        // An io_context that ran out of work stays stopped. Without the restart, the second frame
        // would never be handled and its empty outcome would abort.
        io.restart();
        io.run();
        if (!outcome || auth.unacknowledged.size() > awaiting) {
            std::abort();
        }
        const bool challenge = names(*frame, 0, "AUTH");
        // Stands before the outcome is looked at, so a refused challenge must be counted as well.
        // The first test catches an AUTH frame that does not add exactly one and another frame
        // that does; the second catches any other change, such as a jump of two on a non-AUTH
        // frame.
        if (challenge != (auth.challenges_answered == challenges + 1) ||
            (!challenge && auth.challenges_answered != challenges)) {
            std::abort();
        }
        // A refusal must carry one of the known texts, and it ends the input: the lines after it
        // are not read.
        if (!*outcome) {
            if (!is_rule_text(outcome->error())) {
                std::abort();
            }
            return 0;
        }
        // An accepted challenge must cause exactly one write, so an answer sent twice aborts just
        // like a missing one.
        if (challenge && (connection.writes != writes + 1 || !connection.last.starts_with("[\"AUTH\",") ||
                          !auth.pending_authentication_id)) {
            std::abort();
        }
    }
    return 0;
}
