/*
 * Keeps the queued scripts, a log of the connections and the texts a test feeds, behind one mutex
 * because the relay's thread and the test both use them. A connection takes its script from next()
 * and its number from open(), which record(), end() and last_kind() then need. Changes to the log
 * wake wait_until().
 */
#include "testing/relay/audio_script.hpp"

namespace zuvo::testing {

AudioScript AudioScript::admitting(std::string challenge, std::string joined, std::vector<AudioStep> then) {
    AudioScript script;
    // The challenge is pasted in unescaped, so "abc" gives {"type":"challenge","challenge":"abc"},
    // while a quote or backslash in it would break the JSON.
    script.steps.push_back(
        AudioStep::send_text(R"({"type":"challenge","challenge":")" + challenge + R"("})"));
    script.steps.push_back(AudioStep::await_text());
    script.steps.push_back(AudioStep::send_text(std::move(joined)));
    for (AudioStep& step : then) {
        script.steps.push_back(std::move(step));
    }
    return script;
}

void AudioScripts::enqueue(AudioScript script) {
    const std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
}

AudioScript AudioScripts::next() {
    const std::lock_guard lock(m_mutex);
    if (m_scripts.empty()) {
        AudioScript refused;
        refused.handshake = AudioScript::Handshake::Refuse;
        refused.refusal_status = 404;
        return refused;
    }
    AudioScript script = std::move(m_scripts.front());
    m_scripts.pop_front();
    return script;
}

std::size_t AudioScripts::open(std::string target, std::vector<std::string> headers) {
    std::size_t index = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_connections.push_back({std::move(target), std::move(headers), {}, false});
        // Taken under the same lock as the push, so another open() cannot shift it; records are
        // not removed, so the number stays valid.
        index = m_connections.size() - 1;
    }
    m_changed.notify_all();
    return index;
}

void AudioScripts::record(std::size_t connection, AudioFrame frame) {
    {
        const std::lock_guard lock(m_mutex);
        // at() throws std::out_of_range for a number that open() did not give.
        m_connections.at(connection).received.push_back(std::move(frame));
    }
    m_changed.notify_all();
}

void AudioScripts::end(std::size_t connection) {
    {
        const std::lock_guard lock(m_mutex);
        m_connections.at(connection).ended = true;
    }
    m_changed.notify_all();
}

AudioFrame::Kind AudioScripts::last_kind(std::size_t connection) const {
    const std::lock_guard lock(m_mutex);
    const auto& received = m_connections.at(connection).received;
    return received.empty() ? AudioFrame::Kind::Close : received.back().kind;
}

void AudioScripts::feed(std::string text) {
    const std::lock_guard lock(m_mutex);
    // Wakes nobody: take_fed() returns at once when empty, so its caller has to ask again.
    m_fed.push_back(std::move(text));
}

std::optional<std::string> AudioScripts::take_fed() {
    const std::lock_guard lock(m_mutex);
    if (m_fed.empty()) {
        return std::nullopt;
    }
    std::string text = std::move(m_fed.front());
    m_fed.pop_front();
    return text;
}

std::vector<AudioConnectionRecord> AudioScripts::connections() const {
    const std::lock_guard lock(m_mutex);
    return m_connections;
}

bool AudioScripts::wait_until(const std::function<bool(const std::vector<AudioConnectionRecord>&)>& done,
                              std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // `done` runs with m_mutex held, so it must not call back into this object; connections(), for
    // one, would lock the mutex twice.
    return m_changed.wait_for(lock, timeout, [&] { return done(m_connections); });
}

}  // namespace zuvo::testing
