#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::testing {

// One thing the relay's side of a huddle audio connection does, in script order.
struct AudioStep {
    enum class Action {
        SendText,
        SendBinary,
        SendPing,
        // Reads (recording every frame, answering pings) until a text message arrives.
        AwaitText,
        // Reads and records until the client goes; nothing after it runs.
        ReadOn,
        // Neither reads nor sends until the relay stops: the client hears nothing, not even pongs.
        Hold,
        // Sends a close frame and ends the connection.
        Close,
        // Sends the payload as binary messages, one after the other, until the client goes; reads
        // nothing meanwhile.
        FloodBinary,
        // Sends pings of the payload until the client goes, never reading: the client's pongs pile
        // up in a small receive buffer until its sends stall.
        FloodPings,
        // Sends every text the test feeds (AudioScripts::feed), and a ping after five quiet
        // seconds, until a send fails; reads nothing meanwhile.
        FollowFeed,
    };
    Action action = Action::ReadOn;
    std::string payload;

    static AudioStep send_text(std::string text) { return {Action::SendText, std::move(text)}; }
    static AudioStep send_binary(std::string bytes) { return {Action::SendBinary, std::move(bytes)}; }
    static AudioStep send_ping(std::string payload) { return {Action::SendPing, std::move(payload)}; }
    static AudioStep await_text() { return {Action::AwaitText, {}}; }
    static AudioStep read_on() { return {Action::ReadOn, {}}; }
    static AudioStep hold() { return {Action::Hold, {}}; }
    static AudioStep close() { return {Action::Close, {}}; }
    static AudioStep flood_binary(std::string message) { return {Action::FloodBinary, std::move(message)}; }
    static AudioStep flood_pings(std::string payload) { return {Action::FloodPings, std::move(payload)}; }
    static AudioStep follow_feed() { return {Action::FollowFeed, {}}; }
};

// How the relay answers one upgrade request to "/huddle/<room>/audio", then what it does.
// After the last step it reads on.
struct AudioScript {
    enum class Handshake {
        Accept,
        // Answers the upgrade with `refusal_status` and closes.
        Refuse,
        // Reads the upgrade request and never answers it.
        Stall,
    };
    Handshake handshake = Handshake::Accept;
    std::uint16_t refusal_status = 403;
    std::vector<AudioStep> steps;

    // Sends the challenge, records the client's auth message, then sends `joined` (the whole
    // reply's JSON text) and whatever follows.
    static AudioScript admitting(std::string challenge, std::string joined, std::vector<AudioStep> then = {});
};

// A frame the relay received from the client. A Close frame's payload is its close code in
// decimal.
struct AudioFrame {
    enum class Kind { Text, Binary, Ping, Pong, Close };
    Kind kind = Kind::Text;
    std::string payload;

    friend bool operator==(const AudioFrame&, const AudioFrame&) = default;
};

struct AudioConnectionRecord {
    // The upgrade request's target.
    std::string target;
    // The upgrade request's headers as "name: value" lines, names in lower case.
    std::vector<std::string> headers;
    std::vector<AudioFrame> received;
    // The relay's side of the connection has ended.
    bool ended = false;
};

// The queued scripts and what every audio connection received; shared by the relay's thread
// and the test.
class AudioScripts {
public:
    void enqueue(AudioScript script);
    // The next queued script; without one the upgrade is refused with 404.
    AudioScript next();

    // Opens a record and gives its number.
    std::size_t open(std::string target, std::vector<std::string> headers);
    void record(std::size_t connection, AudioFrame frame);
    void end(std::size_t connection);
    // The kind of the last frame the connection received (Close when none).
    AudioFrame::Kind last_kind(std::size_t connection) const;

    std::vector<AudioConnectionRecord> connections() const;

    // A text for the connection that follows the feed, sent in the order fed.
    void feed(std::string text);
    std::optional<std::string> take_fed();
    // Waits until `done` holds for the records or `timeout` has passed; gives whether it held.
    bool wait_until(const std::function<bool(const std::vector<AudioConnectionRecord>&)>& done,
                    std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<AudioScript> m_scripts;
    std::vector<AudioConnectionRecord> m_connections;
    std::deque<std::string> m_fed;
};

}  // namespace zuvo::testing
